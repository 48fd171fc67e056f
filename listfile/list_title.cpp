// The title rule, the code page 932 lead-byte test and the cut of a text to
// a fixed buffer.
#include "listfile/list_file.h"

int ListTitleStart(const char* path, int pathLength) {
  // Byte by byte, as the lists have always been read: a second byte 0x5C of
  // a double-byte character ends the scan too.
  for (int position = pathLength - 1; position >= 0; position--) {
    if ((unsigned char)path[position] == 0x5C) return position + 1;
  }
  return 0;
}

int IsCp932LeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

void CopyTextCut(char* destination, int capacity, const char* text) {
  if (capacity <= 0) return;
  int length = 0;
  for (;;) {
    unsigned char byte = (unsigned char)text[length];
    if (byte == 0) break;
    int characterLength = (IsCp932LeadByte(byte) && text[length + 1] != 0) ? 2 : 1;
    if (length + characterLength > capacity - 1) break;
    length += characterLength;
  }
  for (int position = 0; position < length; position++) destination[position] = text[position];
  destination[length] = 0;
}

void EndTextInBuffer(char* text, int capacity) {
  if (capacity <= 0) return;
  for (int position = 0; position < capacity; position++) {
    if (text[position] == 0) return;
  }
  int length = 0;
  for (;;) {
    int characterLength = IsCp932LeadByte((unsigned char)text[length]) ? 2 : 1;
    if (length + characterLength > capacity - 1) break;
    length += characterLength;
  }
  text[length] = 0;
}
