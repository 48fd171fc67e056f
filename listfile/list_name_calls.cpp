// The writer's naming calls, as the programs make them.
#include "listfile/list_name_calls.h"

BOOL ReplaceListFile(const char* replaced, const char* replacement) {
  return ReplaceFileA(replaced, replacement, NULL, 0, NULL, NULL);
}

BOOL MoveListFile(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH);
}
