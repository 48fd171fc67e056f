// A program on the layer's process entry: prints what its WinMain received
// and returns 3, so a test can check the command line and the exit code.
#include <stdio.h>

#include "platform/linux/win32/kernel.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                   int showCommand) {
  printf("cmd=[%s] instance=%d previous=%d show=%d\n", commandLine ? commandLine : "(null)",
         instance != NULL, previousInstance != NULL, showCommand);
  return 3;
}
