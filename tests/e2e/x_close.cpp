// Asks a top-level X window to close, as a window manager's close box does:
// the WM_DELETE_WINDOW protocol message. Kept apart from the test, whose
// headers do not mix with Xlib's macros.
#include <X11/Xlib.h>
#include <string.h>

bool AskWindowToClose(const char* displayName, unsigned long windowId) {
  Display* x = XOpenDisplay(displayName);
  if (!x) return false;
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = (Window)windowId;
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)XInternAtom(x, "WM_DELETE_WINDOW", False);
  event.xclient.data.l[1] = CurrentTime;
  Status sent = XSendEvent(x, (Window)windowId, False, NoEventMask, &event);
  XFlush(x);
  XCloseDisplay(x);
  return sent != 0;
}
