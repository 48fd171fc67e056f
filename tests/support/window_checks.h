// Checks of a program's main window as its start-up leaves it, through the
// layer's test hooks: the placement every program shares, and its controls.
#pragma once

#include <stddef.h>

#include <vector>

#include "platform/testhooks.h"

// The top-level window of `className` is `window`, titled `title`, shown,
// sized for a client area of clientWidth x clientHeight with one edge and
// one dialog frame a side and a caption, and centred on the screen.
void ExpectPlacedMainWindow(HWND window, const char* className, const char* title, int clientWidth,
                            int clientHeight);

struct ExpectedControl {
  const char* className;
  const char* text;
  int id;
  RECT rect;  // in the parent's client coordinates
  DWORD style;
};

// The window's controls are `expected`, in creation order; each one shown
// when `visible`. The controls go to `controls` for what else a test checks.
// Fatal when their number is not `count`.
void CheckControls(HWND window, const ExpectedControl* expected, size_t count, bool visible,
                   std::vector<testhooks::ControlInfo>* controls);
