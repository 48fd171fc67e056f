// A second process for the exclusive-open faults: "hold <path>" opens the
// file for reading with share mode 0, says "held", and keeps it open until
// its standard input ends. The path is in the programs' form (Z:\...).
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "platform/linux/win32_decls.h"

int main(int argc, char** argv) {
  if (argc != 3 || strcmp(argv[1], "hold") != 0) {
    fprintf(stderr, "usage: fault_holder hold <path>\n");
    return 2;
  }
  HANDLE file = CreateFileA(argv[2], GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            NULL);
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
