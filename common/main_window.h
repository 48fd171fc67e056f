// common/: what the three programs share (the main window, the file dialog's
// record, the state word, the list-open flow); may include listfile/ and platform/win32.h.
//
// The main window helper, the placement rule and the message loop that all
// three programs share.
#pragma once

#include "platform/win32.h"

// Registers the main window class (the caller's `procedure`, black
// background) and creates the window, not yet shown. Returns NULL when
// either fails.
HWND CreateMainWindow(HINSTANCE instance, int x, int y, int width, int height,
                      LPCSTR className, LPCSTR title, DWORD style, WNDPROC procedure);

struct WindowPlacement {
  int x;
  int y;
  int width;
  int height;
};

// Window size from the wanted client size and the system metrics, centred on
// the screen. One edge and one dialog frame per axis, as the programs always had.
WindowPlacement PlaceMainWindow(int clientWidth, int clientHeight);

// Peeks, waits and dispatches until WM_QUIT; returns its wParam.
int RunMessageLoop();
