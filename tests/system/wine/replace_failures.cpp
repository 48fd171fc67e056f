// The list writer on the system itself (Wine here), with its naming calls
// standing in for the programs' (listfile/list_name_calls.cpp): each case
// first does what ReplaceFile does before it fails that way, then fails.
// Every case must end with the list's name holding the old list or the new
// one whole, or, when no name can be had, the new list kept and named.
// Usage: replace_failures.exe FOLDER (an empty folder of its own). Prints
// "ok: ..." or "FAIL: ..." per case; exit code 0 when all passed.
#include <stdio.h>
#include <string.h>

#include "listfile/list_file.h"
#include "listfile/list_name_calls.h"

enum ReplaceDoes { REPLACE_WORKS, REPLACE_REFUSED, REPLACE_GONE_1176, REPLACE_MOVED_1177 };

static int replaceDoes;
static int moveRefused;
static char movedName[MAX_PATH + 16];

BOOL ReplaceListFile(const char* replaced, const char* replacement) {
  switch (replaceDoes) {
    case REPLACE_WORKS:
      return ReplaceFileA(replaced, replacement, NULL, 0, NULL, NULL);
    case REPLACE_REFUSED:
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    case REPLACE_GONE_1176:
      // The replaced file gone, the replacement under its own name.
      DeleteFileA(replaced);
      SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
      return FALSE;
    default:
      // The replaced file under another name, the replacement under its own.
      snprintf(movedName, sizeof movedName, "%s.moved", replaced);
      MoveFileExA(replaced, movedName, 0);
      SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2);
      return FALSE;
  }
}

BOOL MoveListFile(const char* from, const char* to) {
  if (moveRefused) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH);
}

static char table[LIST_MAX_ENTRIES][LIST_PATH_SIZE];
static char bytes[1024];
static const char oldBytes[] = "Z:\\old\\one.mid\0Z:\\old\\two.mid";  // and its NUL: 30
static const char newBytes[] = "Z:\\new.mid";                        // and its NUL: 11

// The bytes of `path` into `bytes`; their count, -1 when it cannot be read.
static int ReadAll(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return -1;
  DWORD got = 0;
  BOOL read = ReadFile(file, bytes, sizeof bytes, &got, NULL);
  CloseHandle(file);
  return read ? (int)got : -1;
}

static int Holds(const char* path, const char* expected, int length) {
  return ReadAll(path) == length && memcmp(bytes, expected, (size_t)length) == 0;
}

static int WriteAll(const char* path, const char* from, DWORD length) {
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            NULL);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD done = 0;
  BOOL written = WriteFile(file, from, length, &done, NULL);
  CloseHandle(file);
  return !written || done != length;
}

// The names in `folder` other than the list and the moved-aside old list.
static int OtherNames(const char* folder, char* first, size_t firstSize) {
  char pattern[MAX_PATH + 4];
  snprintf(pattern, sizeof pattern, "%s\\*", folder);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  int others = 0;
  first[0] = 0;
  if (search == INVALID_HANDLE_VALUE) return 0;
  do {
    const char* name = found.cFileName;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    if (lstrcmpiA(name, "list.snl") == 0 || lstrcmpiA(name, "list.snl.moved") == 0) continue;
    if (others == 0) snprintf(first, firstSize, "%s\\%s", folder, name);
    others++;
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return others;
}

struct Case {
  const char* name;
  int replace;
  int moveRefused;
  int result;
  int listHolds;  // 1 the new list, 0 no file of that name
};

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: replace_failures.exe FOLDER\n");
    return 2;
  }
  const Case cases[] = {
      {"replaced by the system's ReplaceFile", REPLACE_WORKS, 0, LIST_WRITE_OK, 1},
      {"plain refusal: written in place", REPLACE_REFUSED, 0, LIST_WRITE_OK, 1},
      {"1176: the temporary moved into place", REPLACE_GONE_1176, 0, LIST_WRITE_OK, 1},
      {"1176, the move refused: the new list kept", REPLACE_GONE_1176, 1, LIST_WRITE_NEW_KEPT, 0},
      {"1177: the temporary moved into place", REPLACE_MOVED_1177, 0, LIST_WRITE_OK, 1},
      {"1177, the move refused: the new list kept", REPLACE_MOVED_1177, 1, LIST_WRITE_NEW_KEPT,
       0},
  };
  lstrcpyA(table[0], newBytes);
  int failures = 0;
  for (int i = 0; i < (int)(sizeof cases / sizeof cases[0]); i++) {
    const Case* c = &cases[i];
    char folder[MAX_PATH];
    char list[MAX_PATH + 16];
    char moved[MAX_PATH + 32];
    snprintf(folder, sizeof folder, "%s\\case%d", argv[1], i);
    snprintf(list, sizeof list, "%s\\list.snl", folder);
    snprintf(moved, sizeof moved, "%s.moved", list);
    CreateDirectoryA(folder, NULL);
    if (WriteAll(list, oldBytes, sizeof oldBytes) != 0) {
      printf("FAIL: %s: the old list could not be made\n", c->name);
      failures++;
      continue;
    }
    replaceDoes = c->replace;
    moveRefused = c->moveRefused;
    int result = WriteListFile(list, table);
    char why[256] = "";
    char other[MAX_PATH + 16];
    int others = OtherNames(folder, other, sizeof other);
    if (result != c->result) {
      snprintf(why, sizeof why, "result %d, wanted %d", result, c->result);
    } else if (c->listHolds && !Holds(list, newBytes, sizeof newBytes)) {
      snprintf(why, sizeof why, "the list does not hold the new list whole");
    } else if (!c->listHolds && ReadAll(list) >= 0) {
      snprintf(why, sizeof why, "a list of that name is there");
    } else if (c->result == LIST_WRITE_NEW_KEPT &&
               (others != 1 || lstrcmpiA(other, ListBackupName()) != 0 ||
                !Holds(ListBackupName(), newBytes, sizeof newBytes))) {
      snprintf(why, sizeof why, "the new list is not whole in the kept file \"%s\"",
               ListBackupName());
    } else if (c->result == LIST_WRITE_OK && others != 0) {
      snprintf(why, sizeof why, "left beside the list: %s", other);
    } else if (c->replace == REPLACE_MOVED_1177 && !Holds(moved, oldBytes, sizeof oldBytes)) {
      snprintf(why, sizeof why, "the old list moved aside is not whole");
    }
    if (why[0] != 0) {
      printf("FAIL: %s: %s\n", c->name, why);
      failures++;
    } else {
      printf("ok: %s\n", c->name);
    }
  }
  return failures == 0 ? 0 : 1;
}
