/*
 * Reads facts about a window, the window manager and the work area from the X server through Xlib.
 * Each public function opens its own Connection, whose destructor closes the display on every
 * return path. Properties are fetched by Longs (32-bit items) and Text (bytes), which turn a
 * missing or mistyped property into an empty result, so callers test only for emptiness or size.
 * The error handler set on connecting is process-wide and stays set after the display is closed.
 */
#include "tests/support/x_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

namespace {

// Calls that name a window that is gone report through the error handler;
// a test only wants the answer "not there".
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

struct Connection {
  explicit Connection(const std::string& name) : x(XOpenDisplay(name.c_str())) {
    // Xlib's default handler ends the process on a protocol error, so a vanished window would
    // otherwise kill the whole test run.
    if (x) XSetErrorHandler(IgnoreErrors);
  }
  ~Connection() {
    if (x) XCloseDisplay(x);
  }
  Display* x;
};

// A property's items (8, 16 or 32 bits each, 32-bit ones as longs, as
// Xlib gives them); empty when missing or of another type.
std::vector<long> Longs(Display* x, Window w, const char* name, Atom type) {
  std::vector<long> items;
  Atom actual;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  // The outputs are read only after Success. The length counts 32-bit units, so at most 1024 items
  // come back.
  if (XGetWindowProperty(x, w, XInternAtom(x, name, False), 0, 1024, False, type, &actual, &format, &count,
                         &after, &data) == Success &&
      data && actual == type && format == 32) {
    long* values = reinterpret_cast<long*>(data);
    items.assign(values, values + count);
  }
  if (data) XFree(data);
  return items;
}

std::string Text(Display* x, Window w, const char* name, Atom type) {
  std::string text;
  Atom actual;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  // 4096 units of 32 bits cap the text at 16384 bytes; with format 8, count is in bytes.
  if (XGetWindowProperty(x, w, XInternAtom(x, name, False), 0, 4096, False, type, &actual, &format, &count,
                         &after, &data) == Success &&
      data && actual == type && format == 8)
    text.assign(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  return text;
}

}  // namespace

bool ReadXWindow(const std::string& displayName, unsigned long id, XWindowFacts* facts) {
  *facts = XWindowFacts();
  Connection c(displayName);
  if (!c.x) return false;
  Window w = (Window)id;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(c.x, w, &attributes)) return false;
  facts->width = attributes.width;
  facts->height = attributes.height;
  Window root = DefaultRootWindow(c.x), child;
  // The window's own corner is translated to root coordinates because attributes.x and y are
  // relative to the parent, which may be a frame.
  XTranslateCoordinates(c.x, w, root, 0, 0, &facts->x, &facts->y, &child);
  Window parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(c.x, w, &root, &parent, &children, &count)) facts->reparented = parent != root;
  if (children) XFree(children);

  Atom utf8 = XInternAtom(c.x, "UTF8_STRING", False);
  facts->title = Text(c.x, w, "_NET_WM_NAME", utf8);
  if (facts->title.empty()) facts->title = Text(c.x, w, "WM_NAME", XA_STRING);
  XClassHint hint;
  if (XGetClassHint(c.x, w, &hint)) {
    facts->instance = hint.res_name ? hint.res_name : "";
    facts->className = hint.res_class ? hint.res_class : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  XSizeHints size;
  long supplied = 0;
  if (XGetWMNormalHints(c.x, w, &size, &supplied)) {
    // The sizes below are copied whatever the flags say, so they count only when hasMinimum or
    // hasMaximum is true.
    facts->hasMinimum = (size.flags & PMinSize) != 0;
    facts->hasMaximum = (size.flags & PMaxSize) != 0;
    facts->minWidth = size.min_width;
    facts->minHeight = size.min_height;
    facts->maxWidth = size.max_width;
    facts->maxHeight = size.max_height;
  }
  std::vector<long> extents = Longs(c.x, w, "_NET_FRAME_EXTENTS", XA_CARDINAL);
  if (extents.size() == 4) {
    facts->hasFrame = true;
    facts->frameLeft = (int)extents[0];
    facts->frameRight = (int)extents[1];
    facts->frameTop = (int)extents[2];
    facts->frameBottom = (int)extents[3];
  }
  Atom wmState = XInternAtom(c.x, "WM_STATE", False);
  // This property's type is the atom of its own name, so wmState is passed as the type.
  std::vector<long> state = Longs(c.x, w, "WM_STATE", wmState);
  if (!state.empty()) facts->state = (int)state[0];
  Atom hidden = XInternAtom(c.x, "_NET_WM_STATE_HIDDEN", False);
  for (long atom : Longs(c.x, w, "_NET_WM_STATE", XA_ATOM))
    if ((Atom)atom == hidden) facts->hidden = true;
  return true;
}

std::string WindowManagerName(const std::string& displayName) {
  Connection c(displayName);
  if (!c.x) return "";
  std::vector<long> check = Longs(c.x, DefaultRootWindow(c.x), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  if (check.empty()) return "";
  // The check window names itself and points at itself while the manager lives.
  std::vector<long> self = Longs(c.x, (Window)check[0], "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  // The root's property can outlive its manager; the window it names is then gone and self comes
  // back empty.
  if (self.empty() || self[0] != check[0]) return "";
  return Text(c.x, (Window)check[0], "_NET_WM_NAME", XInternAtom(c.x, "UTF8_STRING", False));
}

bool WorkArea(const std::string& displayName, int* x, int* y, int* width, int* height) {
  Connection c(displayName);
  if (!c.x) return false;
  std::vector<long> area = Longs(c.x, DefaultRootWindow(c.x), "_NET_WORKAREA", XA_CARDINAL);
  // The property holds four numbers per desktop: two desktops give eight items, and the first four
  // are used.
  if (area.size() >= 4) {
    *x = (int)area[0];
    *y = (int)area[1];
    *width = (int)area[2];
    *height = (int)area[3];
  } else {
    *x = *y = 0;
    *width = DisplayWidth(c.x, DefaultScreen(c.x));
    *height = DisplayHeight(c.x, DefaultScreen(c.x));
  }
  return true;
}
