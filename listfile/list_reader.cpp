// The reading rule: the file's size taken once, one byte per read request,
// each NUL ending an entry.
#include "listfile/list_file.h"

// The entry being gathered, in static storage as the programs' byte tables
// are (window thread only).
static char entryBytes[LIST_PATH_SIZE];

int ReadListFile(HANDLE file, ListEntrySink sink, void* context) {
  LONG size = (LONG)GetFileSize(file, NULL);
  int entries = 0;
  int column = 0;
  int entryTooLong = 0;
  for (LONG done = 0; done < size; done++) {
    unsigned char byteRead = 0;
    DWORD bytesRead = 0;
    // A failed read or one that brings no byte is taken as the end of the file.
    if (!ReadFile(file, &byteRead, 1, &bytesRead, NULL) || bytesRead != 1) break;
    if (byteRead != 0) {
      if (column < LIST_PATH_SIZE - 1) {
        entryBytes[column] = (char)byteRead;
        column++;
      } else {
        entryTooLong = 1;  // dropped whole at its NUL: a cut path would name another file
      }
      continue;
    }
    if (entryTooLong) {
      entryTooLong = 0;
      column = 0;
      continue;
    }
    entryBytes[column] = 0;
    int stop = sink(context, entryBytes, column, ListTitleStart(entryBytes, column));
    entries++;
    column = 0;
    if (stop || entries >= LIST_MAX_ENTRIES) break;
  }
  return entries;
}
