// The writing rule, made safe: the new list is written into a file of its
// own beside the target and moved over it only when every byte is written,
// flushed and closed, so a full device or a failing write never leaves a
// short list in place of the old one.
#include "listfile/list_file.h"

#define SAVE_SUFFIX "~sonrel-save"
#define SAVE_ATTEMPTS 100
// Target path (at most 511 bytes), the suffix and a number of two digits.
#define TEMPORARY_NAME_SIZE (LIST_PATH_SIZE + 16)

static char temporaryName[TEMPORARY_NAME_SIZE];
static DWORD bytesWritten;

// temporaryName <- path, the suffix and `attempt` in decimal.
static int MakeTemporaryName(const char* path, int attempt) {
  int length = lstrlenA(path);
  int suffixLength = lstrlenA(SAVE_SUFFIX);
  if (length + suffixLength + 3 > TEMPORARY_NAME_SIZE) return 1;
  lstrcpyA(temporaryName, path);
  lstrcpyA(temporaryName + length, SAVE_SUFFIX);
  length += suffixLength;
  if (attempt >= 10) temporaryName[length++] = (char)('0' + attempt / 10);
  temporaryName[length++] = (char)('0' + attempt % 10);
  temporaryName[length] = 0;
  return 0;
}

// A file of a fresh name beside the target; never one a user already has.
static HANDLE CreateTemporaryFile(const char* path) {
  for (int attempt = 0; attempt < SAVE_ATTEMPTS; attempt++) {
    if (MakeTemporaryName(path, attempt) != 0) return INVALID_HANDLE_VALUE;
    HANDLE file = CreateFileA(temporaryName, GENERIC_WRITE, 0, NULL, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) return file;
  }
  return INVALID_HANDLE_VALUE;
}

static int WriteRows(HANDLE file, const char (*rows)[LIST_PATH_SIZE]) {
  for (int row = 0; row < LIST_MAX_ENTRIES; row++) {
    if (rows[row][0] == 0) break;
    DWORD length = (DWORD)lstrlenA(rows[row]) + 1;  // the path and its NUL
    bytesWritten = 0;
    if (!WriteFile(file, rows[row], length, &bytesWritten, NULL) || bytesWritten != length)
      return 1;
  }
  return 0;
}

int WriteListFile(const char* path, const char (*rows)[LIST_PATH_SIZE]) {
  // Claim the target first, without truncating it: a read-only file, a
  // folder, or a file another program holds open fails here with nothing
  // written. Held open (share mode 0) until the new bytes are ready.
  SetLastError(ERROR_SUCCESS);
  HANDLE target = CreateFileA(path, GENERIC_WRITE, 0, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              NULL);
  if (target == INVALID_HANDLE_VALUE) return LIST_WRITE_CANNOT_CREATE;
  // A file with bytes in it counts as old whatever the error word says, so a
  // failed save can never delete a list that was there.
  int existedBefore = GetLastError() == ERROR_ALREADY_EXISTS || GetFileSize(target, NULL) != 0;

  int failed = 0;
  HANDLE temporary = CreateTemporaryFile(path);
  if (temporary == INVALID_HANDLE_VALUE) {
    failed = 1;
  } else {
    if (WriteRows(temporary, rows) != 0) failed = 1;
    if (!failed && !FlushFileBuffers(temporary)) failed = 1;
    if (!CloseHandle(temporary)) failed = 1;
  }
  // The claim is let go before the move: a file held open cannot be replaced.
  CloseHandle(target);
  if (!failed &&
      !MoveFileExA(temporaryName, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    failed = 1;
  if (!failed) return LIST_WRITE_OK;

  if (temporary != INVALID_HANDLE_VALUE) DeleteFileA(temporaryName);
  // A target that the claim created is taken away again; an old one is as it was.
  if (!existedBefore) DeleteFileA(path);
  return LIST_WRITE_FAILED;
}
