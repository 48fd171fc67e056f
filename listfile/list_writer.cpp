// The writing rule, made safe: the new list is written into a file of its
// own beside the target and put in its place only when every byte is
// written, flushed and closed, so a full device or a failing write never
// leaves a short list in place of the old one.
//
// The save keeps what the user's file is. Through symbolic links it writes
// beside the final target and replaces that, so the links stay links.
// ReplaceFileA, not a plain move, gives the new file the old one's
// permissions (and owner where allowed). A file with other hard links is
// written in place instead, after the claim, so the other names see the new
// list too; a failing write there leaves a short file, and says so.
// A dangling link is saved through as well: the claim makes the file it
// leads to, which is where the user keeps the list (a synced folder, say);
// replacing the link with a file would quietly undo that arrangement.
#include "listfile/list_file.h"

// A left-over of a save that died half-way is the list's name and this;
// it never ends in ".snl", so no list dialog offers it.
#define SAVE_SUFFIX "~sonrel-save"
#define SAVE_SUFFIX_LENGTH 12
#define SAVE_ATTEMPTS 100
#define LONGEST_PATH (MAX_PATH - 1)
// "\\?\UNC\" and the longest path the editor takes (511 bytes).
#define FINAL_PATH_SIZE (LIST_PATH_SIZE + 8)

static char finalPath[FINAL_PATH_SIZE];
static char temporaryName[FINAL_PATH_SIZE + 16];
static DWORD bytesWritten;

static int IsLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Offset of the file name in `path`: after the last backslash that is not
// the second byte of a double-byte character.
static int NameStart(const char* path) {
  int start = 0;
  for (int position = 0; path[position] != 0; position++) {
    unsigned char byte = (unsigned char)path[position];
    if (IsLeadByte(byte) && path[position + 1] != 0) {
      position++;
      continue;
    }
    if (byte == '\\' || byte == '/') start = position + 1;
  }
  return start;
}

// finalPath <- the file the claim holds, every link resolved, without the
// \\?\ prefix. 0 done; 1 the path is longer than any the editor takes, so
// the save is written in place.
static int FindFinalPath(HANDLE target, const char* path) {
  char resolved[FINAL_PATH_SIZE];
  DWORD length = GetFinalPathNameByHandleA(target, resolved, FINAL_PATH_SIZE,
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0) {
    // No final name to be had: the name as given, as before links were known.
    if (lstrlenA(path) > LIST_PATH_SIZE - 1) return 1;
    lstrcpyA(finalPath, path);
    return 0;
  }
  if (length >= FINAL_PATH_SIZE) return 1;
  const char* from = resolved;
  int unc = 0;
  if (resolved[0] == '\\' && resolved[1] == '\\' && resolved[2] == '?' && resolved[3] == '\\') {
    from = resolved + 4;
    if ((from[0] == 'U' || from[0] == 'u') && (from[1] == 'N' || from[1] == 'n') &&
        (from[2] == 'C' || from[2] == 'c') && from[3] == '\\') {
      from += 2;  // "\\?\UNC\server" -> "\\server"
      unc = 1;
    }
  }
  if (lstrlenA(from) + (unc ? 1 : 0) > LIST_PATH_SIZE - 1) return 1;
  if (unc) {
    finalPath[0] = '\\';
    lstrcpyA(finalPath + 1, from);
  } else {
    lstrcpyA(finalPath, from);
  }
  return 0;
}

// temporaryName <- a name beside finalPath for attempt `attempt`: the
// list's name, the suffix and the attempt's number; where that would pass
// MAX_PATH, the list's name cut short with "~" and one digit instead, never
// longer than the list's own name, so any list that opens also saves.
static int MakeTemporaryName(int attempt) {
  int length = lstrlenA(finalPath);
  int nameStart = NameStart(finalPath);
  int digits = attempt >= 10 ? 2 : 1;
  lstrcpyA(temporaryName, finalPath);
  if (length + SAVE_SUFFIX_LENGTH + digits <= LONGEST_PATH) {
    lstrcpyA(temporaryName + length, SAVE_SUFFIX);
    length += SAVE_SUFFIX_LENGTH;
    if (attempt >= 10) temporaryName[length++] = (char)('0' + attempt / 10);
    temporaryName[length++] = (char)('0' + attempt % 10);
    temporaryName[length] = 0;
    return 0;
  }
  if (attempt >= 10) return 1;
  int room = length - nameStart;  // the list's own length
  if (room < 2) {
    // A one-byte name: "~" alone, once.
    if (attempt > 0) return 1;
    temporaryName[nameStart] = '~';
    temporaryName[nameStart + 1] = 0;
    return 0;
  }
  CopyTextCut(temporaryName + nameStart, room - 1, finalPath + nameStart);
  int end = lstrlenA(temporaryName);
  temporaryName[end++] = '~';
  temporaryName[end++] = (char)('0' + attempt);
  temporaryName[end] = 0;
  return 0;
}

// A file of a fresh name beside the target; never one a user already has.
static HANDLE CreateTemporaryFile() {
  for (int attempt = 0; attempt < SAVE_ATTEMPTS; attempt++) {
    if (MakeTemporaryName(attempt) != 0) return INVALID_HANDLE_VALUE;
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

// The list written over the claimed file itself: emptied, written, flushed
// and closed, each step checked.
static int WriteInPlace(HANDLE target, const char (*rows)[LIST_PATH_SIZE]) {
  int failed = !SetEndOfFile(target);
  if (!failed && WriteRows(target, rows) != 0) failed = 1;
  if (!failed && !FlushFileBuffers(target)) failed = 1;
  if (!CloseHandle(target)) failed = 1;
  return failed ? LIST_WRITE_FAILED : LIST_WRITE_OK;
}

int WriteListFile(const char* path, const char (*rows)[LIST_PATH_SIZE]) {
  // Claim the target first, without truncating it: a read-only file, a
  // folder, or a file another program holds open fails here with nothing
  // written. Held open (share mode 0) until the new bytes are ready.
  SetLastError(ERROR_SUCCESS);
  // Reading its attributes tells the links it has.
  HANDLE target = CreateFileA(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, NULL, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
  if (target == INVALID_HANDLE_VALUE) return LIST_WRITE_CANNOT_CREATE;
  // A file with bytes in it counts as old whatever the error word says, so a
  // failed save can never delete a list that was there.
  int existedBefore = GetLastError() == ERROR_ALREADY_EXISTS || GetFileSize(target, NULL) != 0;

  // Other hard links would keep the old list after a replacement.
  BY_HANDLE_FILE_INFORMATION information;
  int inPlace = GetFileInformationByHandle(target, &information) &&
                information.nNumberOfLinks > 1;
  if (FindFinalPath(target, path) != 0) inPlace = 1;
  if (inPlace) return WriteInPlace(target, rows);

  int failed = 0;
  HANDLE temporary = CreateTemporaryFile();
  if (temporary == INVALID_HANDLE_VALUE) {
    failed = 1;
  } else {
    if (WriteRows(temporary, rows) != 0) failed = 1;
    if (!failed && !FlushFileBuffers(temporary)) failed = 1;
    if (!CloseHandle(temporary)) failed = 1;
  }
  // The claim is let go before the replacement: a file held open cannot be
  // replaced.
  CloseHandle(target);
  // No flags: the system documents REPLACEFILE_WRITE_THROUGH as unsupported;
  // the new bytes were flushed above.
  if (!failed && !ReplaceFileA(finalPath, temporaryName, NULL, 0, NULL, NULL)) failed = 1;
  if (!failed) return LIST_WRITE_OK;

  if (temporary != INVALID_HANDLE_VALUE) DeleteFileA(temporaryName);
  // A target that the claim created is taken away again (the file a link
  // led to, never the link); an old one is as it was.
  if (!existedBefore) DeleteFileA(finalPath);
  return LIST_WRITE_FAILED;
}
