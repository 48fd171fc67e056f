// The reading rule: the file's size taken once, one byte per read request,
// each NUL ending an entry.
#include "listfile/list_file.h"

// No list the format holds is longer: its most entries, each of its longest
// path and the NUL. Bytes past it cannot change what is read, so a huge file
// is not read to its end on the window thread.
#define LIST_MAX_BYTES ((LONG)LIST_MAX_ENTRIES * LIST_PATH_SIZE)

// The entry being gathered and the empty entries not yet passed on, in static
// storage as the programs' byte tables are (window thread only).
static char entryBytes[LIST_PATH_SIZE];
static int heldEmptyEntries;
static int readEntries;

// Passes on the empty entries met since the last entry with bytes: they are
// entries only when one with bytes follows. A run of NULs at the end of the
// file is the padding of a save written in place, not entries. 1 to stop.
static int PassHeldEmptyEntries(ListEntrySink sink, void* context) {
  for (; heldEmptyEntries > 0; heldEmptyEntries--) {
    entryBytes[0] = 0;
    int stop = sink(context, entryBytes, 0, 0);
    readEntries++;
    if (stop || readEntries >= LIST_MAX_ENTRIES) return 1;
  }
  return 0;
}

int ReadListFile(HANDLE file, ListEntrySink sink, void* context) {
  LONG size = (LONG)GetFileSize(file, NULL);
  if (size > LIST_MAX_BYTES) size = LIST_MAX_BYTES;
  readEntries = 0;
  heldEmptyEntries = 0;
  int column = 0;
  int entryTooLong = 0;
  for (LONG done = 0; done < size; done++) {
    unsigned char byteRead = 0;
    DWORD bytesRead = 0;
    // A failed read or one that brings no byte is taken as the end of the file.
    if (!ReadFile(file, &byteRead, 1, &bytesRead, NULL) || bytesRead != 1) break;
    if (byteRead != 0) {
      if (column == 0 && !entryTooLong && PassHeldEmptyEntries(sink, context)) break;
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
    if (column == 0) {
      heldEmptyEntries++;
      continue;
    }
    entryBytes[column] = 0;
    int stop = sink(context, entryBytes, column, ListTitleStart(entryBytes, column));
    readEntries++;
    column = 0;
    if (stop || readEntries >= LIST_MAX_ENTRIES) break;
  }
  return readEntries;
}
