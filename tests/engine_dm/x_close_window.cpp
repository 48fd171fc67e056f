// Asks a window on an X display to close, as a window manager's close
// button does (WM_DELETE_WINDOW). Usage: x_close_window DISPLAY WINDOW_ID
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: x_close_window DISPLAY WINDOW_ID\n");
    return 2;
  }
  Display* display = XOpenDisplay(argv[1]);
  if (display == NULL) {
    fprintf(stderr, "cannot open display %s\n", argv[1]);
    return 1;
  }
  Window window = (Window)strtoul(argv[2], NULL, 0);
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
  event.xclient.data.l[1] = CurrentTime;
  Status sent = XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
  return sent ? 0 : 1;
}
