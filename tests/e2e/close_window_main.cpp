// Asks a window on an X display to close, as a window manager's close box
// does. The main job's headless run closes its player with it.
// Usage: sonrel_close_window DISPLAY WINDOW_ID
#include <stdio.h>
#include <stdlib.h>

bool AskWindowToClose(const char* displayName, unsigned long windowId);

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: sonrel_close_window DISPLAY WINDOW_ID\n");
    return 2;
  }
  if (!AskWindowToClose(argv[1], strtoul(argv[2], NULL, 0))) {
    fprintf(stderr, "sonrel_close_window: cannot reach window %s on display %s\n", argv[2], argv[1]);
    return 1;
  }
  return 0;
}
