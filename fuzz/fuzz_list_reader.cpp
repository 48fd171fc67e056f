// Any list file keeps the reader within its fields: every entry it reports is
// NUL-terminated within 511 bytes, and its title starts inside it after the
// last backslash byte.
#include <stdlib.h>
#include <string.h>

#include "fuzz/fuzz_files.h"
#include "listfile/list_file.h"

static int CheckEntry(void* context, const char* path, int pathLength, int titleStart) {
  int* entries = (int*)context;
  if (pathLength < 0 || pathLength >= LIST_PATH_SIZE || path[pathLength] != 0) abort();
  if ((int)strlen(path) != pathLength) abort();
  if (titleStart < 0 || titleStart > pathLength) abort();
  if (titleStart > 0 && path[titleStart - 1] != '\\') abort();
  if (memchr(path + titleStart, '\\', pathLength - titleStart)) abort();
  (*entries)++;
  return *entries >= LIST_MAX_ENTRIES;  // the players and the editor stop at a full table
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* path = WriteScratchFile(data, size);
  HANDLE file = CreateFileA(path, GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) abort();
  int entries = 0;
  int reported = ReadListFile(file, CheckEntry, &entries);
  CloseHandle(file);
  if (reported != entries || entries > LIST_MAX_ENTRIES) abort();
  return 0;
}
