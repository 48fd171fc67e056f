// The writing rule, made safe: the new list is built whole in memory and
// written in one call into a file of its own beside the target, which takes
// the target's place only when every byte is written, flushed and closed. A
// full device, a failing write or a crash at any moment leaves the old list
// or the new one, never a short one.
//
// The save keeps what the user's file is. Through symbolic links it writes
// beside the final target and replaces that, so the links stay links.
// ReplaceFileA, not a plain move, gives the new file the old one's
// permissions (and owner where allowed). A new name is made only by the last
// move, so a crash never leaves it empty.
//
// In place instead, after the claim: a file with other hard links (so the
// other names see the new list too), and a file the system lets us write but
// not replace (a folder we may not write, another user's list in a sticky
// folder, no room for a second copy). The old bytes go to a backup first
// (beside the list, else in the temporary folder), synced, then the new list
// padded with NULs to the old length is written over them in one call, so
// that a kill before the cut leaves the new list whole (the readers take
// trailing NULs as no entries); then the cut, the sync, and the backup goes.
// A step that fails puts the old bytes back from the backup; only when that
// fails too is the backup kept, and its name told.
//
// Temporaries are created owner-only under a random name, so no leftover
// can block a save; leftovers of saves that died, not held by a save still
// running and older than this one, are removed. A backup left beside the
// list is removed by a later save only once it holds nothing the list lacks:
// emptied by a save that completed, or the same list as the file holds.
//
// Windows' ReplaceFile can fail after the old file has left its name
// (1176: the new list is still under the temporary's name; 1177: the old
// one is under a name it does not tell): the temporary is then moved into
// place, and when even that fails it is kept and its name told, never
// deleted while it is the only copy of the list.
#include "listfile/list_file.h"
#include "listfile/list_name_calls.h"

#define SAVE_SUFFIX "~sonrel-save"
#define SAVE_SUFFIX_LENGTH 12
#define BACKUP_SUFFIX "~sonrel-backup"
#define BACKUP_SUFFIX_LENGTH 14
#define OUTSIDE_BACKUP_PREFIX "sonrel-backup-"
#define RANDOM_DIGITS 8
#define SHORT_RANDOM_DIGITS 4
#define NAME_ATTEMPTS 16
#define LONGEST_PATH (MAX_PATH - 1)
// "\\?\UNC\" and the longest path the editor takes (511 bytes).
#define FINAL_PATH_SIZE (LIST_PATH_SIZE + 8)
#define SIDE_NAME_SIZE (FINAL_PATH_SIZE + 32)
#define COPY_CHUNK 65536
// A leftover is stale when it was last written this long before the
// save's own temporary: a save still running has written its moments ago.
#define STALE_TICKS (2ULL * 10000000ULL)

// A new file of ours, the owner's alone until it takes its name.
#define OUR_FILE_ATTRIBUTES (FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_TEMPORARY)

#define NEW_NAME_TAKEN 100  // the new name turned up meanwhile: save over it

// ReplaceFile's failures that leave the replaced file gone from its name.
#define REPLACED_FILE_GONE 1176  // ERROR_UNABLE_TO_MOVE_REPLACEMENT
#define REPLACED_FILE_MOVED 1177  // ERROR_UNABLE_TO_MOVE_REPLACEMENT_2

static char listBytes[LIST_MAX_ENTRIES * LIST_PATH_SIZE];
static DWORD listLength;
static char finalPath[FINAL_PATH_SIZE];
static char temporaryName[SIDE_NAME_SIZE];
static char backupName[SIDE_NAME_SIZE];
static char sweepName[SIDE_NAME_SIZE];
static char copyBuffer[COPY_CHUNK];
static char compareBuffer[COPY_CHUNK];
static WIN32_FIND_DATAA foundFile;
static DWORD bytesDone;
static DWORD randomState;

// Offset of the file name in `path`: after the last backslash that is not
// the second byte of a double-byte character.
static int NameStart(const char* path) {
  int start = 0;
  for (int position = 0; path[position] != 0; position++) {
    unsigned char byte = (unsigned char)path[position];
    if (IsCp932LeadByte(byte) && path[position + 1] != 0) {
      position++;
      continue;
    }
    if (byte == '\\' || byte == '/') start = position + 1;
  }
  return start;
}

// xorshift, seeded from the clock and where this program was loaded, so
// that two editors started together still pick different names.
static DWORD NextRandom() {
  if (randomState == 0) {
    DWORD local = 0;
    randomState = GetTickCount() ^ (DWORD)(unsigned long long)(size_t)&local ^
                  ((DWORD)(unsigned long long)(size_t)&randomState << 7) ^ 0x9E3779B9u;
    if (randomState == 0) randomState = 1;
  }
  randomState ^= randomState << 13;
  randomState ^= randomState >> 17;
  randomState ^= randomState << 5;
  return randomState;
}

// Lower-case digits; upper-case for a backup's short name, which the sweep
// of temporaries must tell from a temporary's.
static void PutHex(char* out, int digits, int upper) {
  DWORD value = NextRandom();
  for (int i = digits - 1; i >= 0; i--) {
    out[i] = (upper ? "0123456789ABCDEF" : "0123456789abcdef")[value & 15];
    value >>= 4;
  }
  out[digits] = 0;
}

// The random digits of a short side name for a name of `room` bytes.
static int ShortDigits(int room) {
  return room - 1 < SHORT_RANDOM_DIGITS ? room - 1 : SHORT_RANDOM_DIGITS;
}

// out <- a fresh name beside `path`: its name, the suffix and random hex
// digits; where that would pass MAX_PATH, the name cut short with "~" and
// fewer digits, never longer than the name itself, so any list that opens
// also saves. 1 when no such name can be made.
static int MakeSideName(char* out, const char* path, const char* suffix, int suffixLength) {
  int length = lstrlenA(path);
  int nameStart = NameStart(path);
  lstrcpyA(out, path);
  if (length + suffixLength + RANDOM_DIGITS <= LONGEST_PATH) {
    lstrcpyA(out + length, suffix);
    PutHex(out + length + suffixLength, RANDOM_DIGITS, 0);
    return 0;
  }
  int room = length - nameStart;  // the name's own length
  if (room < 2) return 1;
  int digits = ShortDigits(room);
  CopyTextCut(out + nameStart, room - digits, path + nameStart);
  int end = lstrlenA(out);
  out[end++] = '~';
  PutHex(out + end, digits, suffixLength == BACKUP_SUFFIX_LENGTH);
  return 0;
}

// The whole new list in listBytes: rows up to the first empty one, each
// row's bytes and its NUL.
static void BuildList(const char (*rows)[LIST_PATH_SIZE]) {
  listLength = 0;
  for (int row = 0; row < LIST_MAX_ENTRIES; row++) {
    if (rows[row][0] == 0) break;
    DWORD length = (DWORD)lstrlenA(rows[row]) + 1;
    for (DWORD i = 0; i < length; i++) listBytes[listLength + i] = rows[row][i];
    listLength += length;
  }
}

static int WriteAll(HANDLE file, const char* bytes, DWORD length) {
  if (length == 0) return 0;
  bytesDone = 0;
  return !WriteFile(file, bytes, length, &bytesDone, NULL) || bytesDone != length;
}

// finalPath <- the file the claim holds, every link resolved, without the
// \\?\ prefix. 0 done; 1 the path is longer than any the editor takes, so
// the save is written in place.
static int FindFinalPath(HANDLE target, const char* path) {
  char resolved[FINAL_PATH_SIZE];
  DWORD length = GetFinalPathNameByHandleA(target, resolved, FINAL_PATH_SIZE,
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0) {
    // No final name to be had: the save goes to the name as given.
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

// A new file of ours under a fresh name made from `path`, its name in `name`.
static HANDLE CreateSideFile(char* name, const char* path, const char* suffix, int suffixLength) {
  for (int attempt = 0; attempt < NAME_ATTEMPTS; attempt++) {
    if (MakeSideName(name, path, suffix, suffixLength) != 0) return INVALID_HANDLE_VALUE;
    HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, NULL, CREATE_NEW,
                              OUR_FILE_ATTRIBUTES, NULL);
    if (file != INVALID_HANDLE_VALUE) return file;
    DWORD error = GetLastError();
    // Only a name that is taken is worth another try.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
}

static unsigned long long TicksOf(const FILETIME* time) {
  return ((unsigned long long)time->dwHighDateTime << 32) | time->dwLowDateTime;
}

// True when the first `length` bytes of the two are the same.
static int SameBytes(const char* a, const char* b, int length) {
  for (int i = 0; i < length; i++)
    if (a[i] != b[i] || a[i] == 0) return 0;
  return 1;
}

// True for `length` hex digits of the case given.
static int IsHexDigits(const char* text, int length, int upper) {
  if (lstrlenA(text) != length) return 0;
  for (int i = 0; i < length; i++) {
    char c = text[i];
    if (!((c >= '0' && c <= '9') || (upper ? (c >= 'A' && c <= 'F') : (c >= 'a' && c <= 'f'))))
      return 0;
  }
  return 1;
}

// True for the tail of one of our temporaries after the suffix: one or two
// decimal digits (as earlier saves named them) or the random digits.
static int IsTemporaryTail(const char* tail) {
  int length = lstrlenA(tail);
  if (length == 1 || length == 2) {
    for (int i = 0; i < length; i++)
      if (tail[i] < '0' || tail[i] > '9') return 0;
    return 1;
  }
  return IsHexDigits(tail, RANDOM_DIGITS, 0);
}

// The kinds of side files of ours the sweep tells apart by name.
#define SIDE_NONE 0
#define SIDE_TEMPORARY 1
#define SIDE_BACKUP 2

// The stem every side name of finalPath starts with, in sweepName from the
// name's start on: the list's name where the long form fits, else its cut.
// Returns the stem's length, the name's digits in *digits (0: long form).
static int SideStem(int suffixLength, int* digits) {
  int length = lstrlenA(finalPath);
  int nameStart = NameStart(finalPath);
  lstrcpyA(sweepName, finalPath);
  *digits = 0;
  if (length + suffixLength + RANDOM_DIGITS <= LONGEST_PATH) return length - nameStart;
  int room = length - nameStart;
  if (room < 2) return -1;
  *digits = ShortDigits(room);
  CopyTextCut(sweepName + nameStart, room - *digits, finalPath + nameStart);
  return lstrlenA(sweepName) - nameStart;
}

// Which of ours `found` (a name in finalPath's folder) is.
static int SideKind(const char* found) {
  int nameStart = NameStart(finalPath);
  const char* listName = finalPath + nameStart;
  if (lstrlenA(found) == lstrlenA(listName) && SameBytes(found, listName, lstrlenA(found)))
    return SIDE_NONE;
  int digits = 0;
  int stem = SideStem(SAVE_SUFFIX_LENGTH, &digits);
  if (stem > 0 && SameBytes(found, sweepName + nameStart, stem)) {
    if (digits == 0 && SameBytes(found + stem, SAVE_SUFFIX, SAVE_SUFFIX_LENGTH) &&
        IsTemporaryTail(found + stem + SAVE_SUFFIX_LENGTH))
      return SIDE_TEMPORARY;
    if (digits != 0 && found[stem] == '~' && IsHexDigits(found + stem + 1, digits, 0))
      return SIDE_TEMPORARY;
  }
  stem = SideStem(BACKUP_SUFFIX_LENGTH, &digits);
  if (stem > 0 && SameBytes(found, sweepName + nameStart, stem)) {
    if (digits == 0 && SameBytes(found + stem, BACKUP_SUFFIX, BACKUP_SUFFIX_LENGTH) &&
        IsHexDigits(found + stem + BACKUP_SUFFIX_LENGTH, RANDOM_DIGITS, 0))
      return SIDE_BACKUP;
    if (digits != 0 && found[stem] == '~' && IsHexDigits(found + stem + 1, digits, 1))
      return SIDE_BACKUP;
  }
  return SIDE_NONE;
}

// sweepName <- the full name of `found` in finalPath's folder; 1 too long.
static int FoundPath(const char* found) {
  int nameStart = NameStart(finalPath);
  if (nameStart + lstrlenA(found) > LONGEST_PATH) return 1;
  lstrcpyA(sweepName, finalPath);
  lstrcpyA(sweepName + nameStart, found);
  return 0;
}

// 1 when the side file named in sweepName holds the same list as `target`
// (from its start; NULs at the end count as none, being no entries).
static int HoldsSameList(HANDLE target) {
  if (target == INVALID_HANDLE_VALUE) return 0;
  HANDLE side = CreateFileA(sweepName, GENERIC_READ, 0, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (side == INVALID_HANDLE_VALUE) return 0;
  int same = SetFilePointer(target, 0, NULL, FILE_BEGIN) == 0;
  // A file's read brings a whole chunk but at its end; past its end it
  // brings nothing, and the other's rest is compared with NULs.
  while (same) {
    DWORD fromSide = 0;
    DWORD fromTarget = 0;
    if (!ReadFile(side, copyBuffer, COPY_CHUNK, &fromSide, NULL) ||
        !ReadFile(target, compareBuffer, COPY_CHUNK, &fromTarget, NULL)) {
      same = 0;
      break;
    }
    if (fromSide == 0 && fromTarget == 0) break;
    DWORD longer = fromSide > fromTarget ? fromSide : fromTarget;
    for (DWORD i = 0; i < longer; i++) {
      char fromA = i < fromSide ? copyBuffer[i] : 0;
      char fromB = i < fromTarget ? compareBuffer[i] : 0;
      if (fromA != fromB) same = 0;
    }
  }
  CloseHandle(side);
  SetFilePointer(target, 0, NULL, FILE_BEGIN);
  return same;
}

// Removes what one listing of the pattern in sweepName finds of ours (see
// RemoveLeftovers).
static void SweepListing(HANDLE ours, unsigned long long now, HANDLE target) {
  HANDLE search = FindFirstFileA(sweepName, &foundFile);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (foundFile.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    int kind = SideKind(foundFile.cFileName);
    if (kind == SIDE_TEMPORARY) {
      if (ours == INVALID_HANDLE_VALUE) continue;
      if (TicksOf(&foundFile.ftLastWriteTime) + STALE_TICKS > now) continue;
      // Ours is newer than the bound and held: never taken.
      if (FoundPath(foundFile.cFileName) == 0) DeleteFileA(sweepName);
    } else if (kind == SIDE_BACKUP) {
      if (FoundPath(foundFile.cFileName) != 0) continue;
      int empty = foundFile.nFileSizeHigh == 0 && foundFile.nFileSizeLow == 0;
      if (!empty && !HoldsSameList(target)) continue;
      DeleteFileA(sweepName);
      // The note the editor left beside it, if any, goes with it.
      if (lstrlenA(sweepName) + 4 <= LONGEST_PATH) {
        lstrcpyA(sweepName + lstrlenA(sweepName), ".txt");
        DeleteFileA(sweepName);
      }
    }
  } while (FindNextFileA(search, &foundFile));
  FindClose(search);
}

// Removes the leftovers of earlier saves of finalPath. Temporaries go when
// older than `ours` (when given) and no save holds them (a held file cannot
// be deleted). Backups go when they hold nothing the list lacks: emptied by
// a save that completed, or the same list as `target`, the claimed file
// (when it may be read); the claim keeps any other save of this list from
// running meanwhile. One listing per form of side name the list's path
// uses (the suffixed one, the one cut short), whatever else the folder holds.
static void RemoveLeftovers(HANDLE ours, HANDLE target) {
  unsigned long long now = 0;
  if (ours != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(ours, &information)) return;
    now = TicksOf(&information.ftLastWriteTime);
  }
  int length = lstrlenA(finalPath);
  int nameStart = NameStart(finalPath);
  int temporaryDigits = 0;
  int backupDigits = 0;
  SideStem(SAVE_SUFFIX_LENGTH, &temporaryDigits);
  SideStem(BACKUP_SUFFIX_LENGTH, &backupDigits);
  // "~sonrel-" begins both suffixes.
  if ((temporaryDigits == 0 || backupDigits == 0) && length + 9 <= LONGEST_PATH) {
    lstrcpyA(sweepName, finalPath);
    lstrcpyA(sweepName + length, "~sonrel-*");
    SweepListing(ours, now, target);
  }
  if (temporaryDigits != 0 || backupDigits != 0) {
    int digits = 0;
    int stem = SideStem(temporaryDigits != 0 ? SAVE_SUFFIX_LENGTH : BACKUP_SUFFIX_LENGTH, &digits);
    if (stem > 0 && nameStart + stem + 2 <= LONGEST_PATH) {
      lstrcpyA(sweepName + nameStart + stem, "~*");
      SweepListing(ours, now, target);
    }
  }
}

// Copies what is left of `from` into `to`, in chunks. 0 done.
static int CopyRest(HANDLE from, HANDLE to) {
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(from, copyBuffer, COPY_CHUNK, &got, NULL)) return 1;
    if (got == 0) return 0;
    if (WriteAll(to, copyBuffer, got) != 0) return 1;
  }
}

// A backup file in the temporary folder.
static HANDLE CreateOutsideBackupFile() {
  HANDLE backup = INVALID_HANDLE_VALUE;
  char folder[MAX_PATH];
  DWORD length = GetTempPathA(MAX_PATH, folder);
  if (length == 0 || length >= MAX_PATH) return INVALID_HANDLE_VALUE;
  // The name's stem is the folder itself, "sonrel-backup-" after it.
  lstrcpyA(sweepName, folder);
  lstrcpyA(sweepName + length, OUTSIDE_BACKUP_PREFIX);
  int stem = lstrlenA(sweepName);
  for (int attempt = 0; attempt < NAME_ATTEMPTS; attempt++) {
    lstrcpyA(backupName, sweepName);
    PutHex(backupName + stem, RANDOM_DIGITS, 0);
    lstrcpyA(backupName + stem + RANDOM_DIGITS, ".snl");
    backup = CreateFileA(backupName, GENERIC_READ | GENERIC_WRITE, 0, NULL, CREATE_NEW,
                         OUR_FILE_ATTRIBUTES, NULL);
    if (backup != INVALID_HANDLE_VALUE) return backup;
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
}

// The old bytes of `target` copied into `backup` and synced. 0 done; else
// the backup is gone again.
static int FillBackup(HANDLE target, HANDLE backup) {
  int failed = SetFilePointer(target, 0, NULL, FILE_BEGIN) != 0;
  if (!failed && CopyRest(target, backup) != 0) failed = 1;
  if (!failed && !FlushFileBuffers(backup)) failed = 1;
  if (failed) {
    CloseHandle(backup);
    DeleteFileA(backupName);
  }
  return failed;
}

// A synced backup of the claimed file beside it, else (a folder we may not
// write, a full device) in the temporary folder.
static HANDLE MakeBackup(HANDLE target) {
  HANDLE backup = CreateSideFile(backupName, finalPath, BACKUP_SUFFIX, BACKUP_SUFFIX_LENGTH);
  if (backup != INVALID_HANDLE_VALUE && FillBackup(target, backup) == 0) return backup;
  backup = CreateOutsideBackupFile();
  if (backup != INVALID_HANDLE_VALUE && FillBackup(target, backup) == 0) return backup;
  backupName[0] = 0;
  return INVALID_HANDLE_VALUE;
}

// `length` bytes of listBytes padded with NULs to `fileLength` (no further
// than the buffer: past the longest list the readers read nothing) written
// over `file` from its start in one call, then cut to `length`. A kill
// between the write and the cut leaves these bytes whole, as the NULs form
// no entry. 0 done.
static int WritePadded(HANDLE file, DWORD length, DWORD fileLength) {
  DWORD padded = length;
  if (fileLength > padded) padded = fileLength < sizeof listBytes ? fileLength : sizeof listBytes;
  for (DWORD i = length; i < padded; i++) listBytes[i] = 0;
  if (SetFilePointer(file, 0, NULL, FILE_BEGIN) != 0) return 1;
  if (WriteAll(file, listBytes, padded) != 0) return 1;
  if (SetFilePointer(file, (LONG)length, NULL, FILE_BEGIN) != length) return 1;
  return !SetEndOfFile(file);
}

// The old bytes put back from the backup over the target whose length is
// now `fileLength`: in one padded write where they fit the buffer (the new
// list is not needed any more), else chunk by chunk. 1 done and synced.
static int RestoreFromBackup(HANDLE backup, HANDLE target, DWORD oldSize, DWORD fileLength) {
  if (SetFilePointer(backup, 0, NULL, FILE_BEGIN) != 0) return 0;
  if (oldSize <= sizeof listBytes) {
    DWORD got = 0;
    if (oldSize != 0 && (!ReadFile(backup, listBytes, oldSize, &got, NULL) || got != oldSize))
      return 0;
    return WritePadded(target, oldSize, fileLength) == 0 && FlushFileBuffers(target);
  }
  return SetFilePointer(target, 0, NULL, FILE_BEGIN) == 0 && CopyRest(backup, target) == 0 &&
         SetEndOfFile(target) && FlushFileBuffers(target);
}

// The new list written over the claimed file itself (readable: the claim
// may read it), with the old bytes in a synced backup until it is done.
static int WriteInPlace(HANDLE target, int readable) {
  backupName[0] = 0;
  RemoveLeftovers(INVALID_HANDLE_VALUE, target);
  HANDLE backup = INVALID_HANDLE_VALUE;
  DWORD oldSize = GetFileSize(target, NULL);
  if (oldSize == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) oldSize = 1;
  if (oldSize != 0) {
    // Without the old bytes in a safe place nothing is written over them.
    if (!readable) {
      CloseHandle(target);
      return LIST_WRITE_FAILED;
    }
    backup = MakeBackup(target);
    if (backup == INVALID_HANDLE_VALUE) {
      CloseHandle(target);
      return LIST_WRITE_FAILED;
    }
  }

  DWORD newSize = listLength;
  int failed = WritePadded(target, listLength, oldSize);
  if (!failed && !FlushFileBuffers(target)) failed = 1;
  if (failed && backup != INVALID_HANDLE_VALUE) {
    // The old bytes go back where they were; they fitted there before. The
    // padding goes no further than the file is now: a full device took
    // only part of the new bytes.
    DWORD fileLength = GetFileSize(target, NULL);
    if (fileLength == INVALID_FILE_SIZE) fileLength = oldSize > newSize ? oldSize : newSize;
    int restored = RestoreFromBackup(backup, target, oldSize, fileLength);
    CloseHandle(backup);
    CloseHandle(target);
    if (!restored) return LIST_WRITE_BACKUP_KEPT;
    DeleteFileA(backupName);
    backupName[0] = 0;
    return LIST_WRITE_FAILED;
  }
  // The bytes are synced; a close that fails still leaves the backup.
  if (!CloseHandle(target)) failed = 1;
  if (backup != INVALID_HANDLE_VALUE) {
    // Emptied before it goes, so that a kill meanwhile leaves a backup that
    // a later save knows to remove.
    if (!failed && SetFilePointer(backup, 0, NULL, FILE_BEGIN) == 0) SetEndOfFile(backup);
    CloseHandle(backup);
  }
  if (failed) return backup != INVALID_HANDLE_VALUE ? LIST_WRITE_BACKUP_KEPT : LIST_WRITE_FAILED;
  if (backup != INVALID_HANDLE_VALUE) DeleteFileA(backupName);
  backupName[0] = 0;
  return LIST_WRITE_OK;
}

// The new list into a fresh temporary beside finalPath: 0 written, flushed
// and closed; 1 it could not be made, 2 not written (nothing is left of it).
// `target` is the claimed list, if any, for the sweep's comparison. Where
// the name holds no list, no temporary is swept: one may be the new list a
// replacement that failed part-way kept.
static int WriteTemporary(HANDLE target) {
  HANDLE temporary = CreateSideFile(temporaryName, finalPath, SAVE_SUFFIX, SAVE_SUFFIX_LENGTH);
  if (temporary == INVALID_HANDLE_VALUE) return 1;
  RemoveLeftovers(target != INVALID_HANDLE_VALUE ? temporary : INVALID_HANDLE_VALUE, target);
  int failed = WriteAll(temporary, listBytes, listLength);
  if (!failed && !FlushFileBuffers(temporary)) failed = 1;
  if (!CloseHandle(temporary)) failed = 1;
  if (failed) DeleteFileA(temporaryName);
  return failed ? 2 : 0;
}

// The list keeps nothing of having been a temporary: a system that stores
// the attribute would hold its later writes back in memory, and backup
// programs pass such files by.
static void ForgetTemporaryAttribute() {
  DWORD attributes = GetFileAttributesA(finalPath);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_TEMPORARY))
    SetFileAttributesA(finalPath, attributes & ~(DWORD)FILE_ATTRIBUTE_TEMPORARY);
}

// A name that is not there yet: made by the move of the whole temporary.
static int SaveToNewName(const char* path) {
  if (lstrlenA(path) > LIST_PATH_SIZE - 1) return LIST_WRITE_CANNOT_CREATE;
  lstrcpyA(finalPath, path);
  int written = WriteTemporary(INVALID_HANDLE_VALUE);
  if (written != 0) return written == 1 ? LIST_WRITE_CANNOT_CREATE : LIST_WRITE_FAILED;
  if (MoveListFile(temporaryName, finalPath)) {
    ForgetTemporaryAttribute();
    return LIST_WRITE_OK;
  }
  DWORD error = GetLastError();
  DeleteFileA(temporaryName);
  // A link to nothing, or a file made meanwhile: saved over as any other.
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return NEW_NAME_TAKEN;
  return LIST_WRITE_CANNOT_CREATE;
}

// The claim: share mode 0, held until the new bytes are ready. Read access
// too where the file gives it, for the in-place save's backup.
static HANDLE Claim(const char* path, DWORD disposition, int* readable) {
  *readable = 1;
  HANDLE target = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, disposition,
                              FILE_ATTRIBUTE_NORMAL, NULL);
  if (target != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED) return target;
  *readable = 0;
  return CreateFileA(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, NULL, disposition,
                     FILE_ATTRIBUTE_NORMAL, NULL);
}

int WriteListFile(const char* path, const char (*rows)[LIST_PATH_SIZE]) {
  BuildList(rows);
  backupName[0] = 0;
  int readable = 0;
  // A read-only file, a folder, or a file another program holds open fails
  // here with nothing written.
  HANDLE target = Claim(path, OPEN_EXISTING, &readable);
  int existedBefore = 1;
  if (target == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return LIST_WRITE_CANNOT_CREATE;
    int result = SaveToNewName(path);
    if (result != NEW_NAME_TAKEN) return result;
    // Through a link to nothing the claim makes the file it leads to, which
    // is where the user keeps the list (a synced folder, say).
    SetLastError(ERROR_SUCCESS);
    target = Claim(path, OPEN_ALWAYS, &readable);
    if (target == INVALID_HANDLE_VALUE) return LIST_WRITE_CANNOT_CREATE;
    // A file with bytes in it counts as old whatever the error word says, so
    // a failed save can never delete a list that was there.
    existedBefore = GetLastError() == ERROR_ALREADY_EXISTS || GetFileSize(target, NULL) != 0;
  }

  // Other hard links would keep the old list after a replacement.
  BY_HANDLE_FILE_INFORMATION information;
  int inPlace = GetFileInformationByHandle(target, &information) &&
                information.nNumberOfLinks > 1;
  if (FindFinalPath(target, path) != 0) inPlace = 1;
  // No temporary beside it (a folder we may not write, no room): in place.
  if (inPlace || WriteTemporary(target) != 0) return WriteInPlace(target, readable);

  // The claim is let go before the replacement: a file held open cannot be
  // replaced.
  CloseHandle(target);
  if (ReplaceListFile(finalPath, temporaryName)) {
    ForgetTemporaryAttribute();
    return LIST_WRITE_OK;
  }
  DWORD error = GetLastError();
  if ((error == REPLACED_FILE_GONE || error == REPLACED_FILE_MOVED) &&
      GetFileAttributesA(finalPath) == INVALID_FILE_ATTRIBUTES) {
    // The old list has left its name, the new one is whole under the
    // temporary's: it takes the name, or stays where it is and is told.
    if (MoveListFile(temporaryName, finalPath)) {
      ForgetTemporaryAttribute();
      return LIST_WRITE_OK;
    }
    if (GetFileAttributesA(finalPath) == INVALID_FILE_ATTRIBUTES) {
      lstrcpyA(backupName, temporaryName);
      return LIST_WRITE_NEW_KEPT;
    }
  }
  // The name still holds a list, old or new, whole: the temporary is a copy.
  DeleteFileA(temporaryName);
  // Replacement refused (another user's list in a sticky folder, say):
  // claimed again and written in place.
  target = Claim(finalPath, OPEN_EXISTING, &readable);
  if (target != INVALID_HANDLE_VALUE) return WriteInPlace(target, readable);
  // A target that the claim created is taken away again (the file a link
  // led to, never the link); an old one is as it was.
  if (!existedBefore) DeleteFileA(finalPath);
  return LIST_WRITE_FAILED;
}

const char* ListBackupName() { return backupName; }
