// A second process that opens files through the layer, for the tests of
// exclusive opens between processes.
//   hold <path> [<share>]   opens for reading (share mode 0 unless given),
//                           says "held", keeps the file open until its
//                           standard input ends
//   open <path> <access> <disposition> <share>
//                           tries one open and says "ok" or "fail <error>"
// <access> is r, w or rw; paths are in the programs' form (Z:\...).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/linux/win32/kernel.h"

static DWORD AccessOf(const char* text) {
  DWORD access = 0;
  if (strchr(text, 'r')) access |= GENERIC_READ;
  if (strchr(text, 'w')) access |= GENERIC_WRITE;
  return access;
}

static int Hold(const char* path, DWORD share) {
  HANDLE file = CreateFileA(path, GENERIC_READ, share, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) {
    printf("fail %u\n", (unsigned)GetLastError());
    return 1;
  }
  printf("held\n");
  fflush(stdout);
  char sink[64];
  while (read(0, sink, sizeof sink) > 0) {
  }
  CloseHandle(file);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "hold") == 0) return Hold(argv[2], 0);
  if (argc == 4 && strcmp(argv[1], "hold") == 0) return Hold(argv[2], (DWORD)atoi(argv[3]));
  if (argc == 6 && strcmp(argv[1], "open") == 0) {
    HANDLE file = CreateFileA(argv[2], AccessOf(argv[3]), (DWORD)atoi(argv[5]), NULL,
                              (DWORD)atoi(argv[4]), FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
      printf("fail %u\n", (unsigned)GetLastError());
      return 1;
    }
    printf("ok\n");
    CloseHandle(file);
    return 0;
  }
  fprintf(stderr, "usage: hold <path> [<share>] | open <path> <access> <disposition> <share>\n");
  return 2;
}
