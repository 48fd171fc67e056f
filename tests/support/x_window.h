// What a window manager made of a top-level X window, read from the X
// server the way a desktop's own tools read it: its names, size hints,
// frame, place and state. Declared without Xlib, whose macros do not mix
// with the tests' headers.
#pragma once

#include <string>

struct XWindowFacts {
  std::string title;      // _NET_WM_NAME (UTF-8), else WM_NAME
  std::string instance;   // WM_CLASS, its two parts
  std::string className;
  bool hasMinimum = false, hasMaximum = false;  // WM_NORMAL_HINTS
  int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
  bool hasFrame = false;  // _NET_FRAME_EXTENTS
  int frameLeft = 0, frameRight = 0, frameTop = 0, frameBottom = 0;
  int x = 0, y = 0;       // the client area's top-left on the screen
  int width = 0, height = 0;
  bool reparented = false;  // a window manager put it into a frame
  int state = 0;            // WM_STATE: 0 none or withdrawn, 1 normal, 3 iconic
  bool hidden = false;      // _NET_WM_STATE_HIDDEN
};

// False when the display cannot be opened or the window does not exist.
bool ReadXWindow(const std::string& displayName, unsigned long window, XWindowFacts* facts);

// The running window manager's name (_NET_SUPPORTING_WM_CHECK's
// _NET_WM_NAME), or "" when none has said it manages the screen.
std::string WindowManagerName(const std::string& displayName);

// The work area the window manager gives programs (_NET_WORKAREA of the
// first desktop), else the whole screen; false when the display is gone.
bool WorkArea(const std::string& displayName, int* x, int* y, int* width, int* height);
