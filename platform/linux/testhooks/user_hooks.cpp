// The user part's hooks: the windows and controls as a test sees them,
// input as a user would give it, pumping the queue, the pixels, the texts
// drawn and the message boxes, on the user part's own model
// (user_internal.h).
#include <cairo.h>
#include <stdint.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/display/display.h"
#include "platform/linux/plat_ui.h"
#include "platform/linux/testhooks/hooks_internal.h"
#include "platform/linux/user/user_internal.h"
#include "platform/testhooks.h"

using namespace plat_user;

namespace {

// Bound on one pump: a window that never validates its paint must not hang a test.
const int kPumpLimit = 200000;

}  // namespace

namespace testhooks_parts {

void RegisterUser() { RegisterReset(plat_user::ResetForTests); }

}  // namespace testhooks_parts

namespace testhooks {

// ---------------------------------------------------------------- windows
std::vector<ControlInfo> ListControls(HWND parent) {
  // Only direct children are listed, in the order the parent keeps them; an unknown parent gives
  // an empty list. The rectangles are in the parent's client coordinates, whereas WindowRect adds
  // the parent's client origin to the same x and y.
  std::vector<ControlInfo> result;
  std::shared_ptr<Window> window = Find(parent);
  if (!window) return result;
  for (HWND handle : window->children) {
    std::shared_ptr<Window> child = Find(handle);
    // A handle can stand among the children without a window behind it; it is skipped, so the
    // result may be shorter than the child list.
    if (!child) continue;
    ControlInfo info;
    info.window = handle;
    info.className = child->windowClass->name;
    info.text = child->text;
    info.id = child->id;
    info.rect.left = child->x;
    info.rect.top = child->y;
    info.rect.right = child->x + child->width;
    info.rect.bottom = child->y + child->height;
    info.style = child->style;
    info.visible = child->visible;
    // These values stay for a control that is no list box: ListBoxSnapshot returns false for it
    // and the items remain empty.
    info.caret = -1;
    info.selected = -1;
    info.topIndex = 0;
    ListBoxView view;
    if (ListBoxSnapshot(handle, &view)) {
      info.items = view.items;
      info.caret = view.caret;
      info.selected = view.selected;
      info.topIndex = view.topIndex;
    }
    result.push_back(info);
  }
  return result;
}

// Returns the first match in the order of AllWindows, passing over child windows and those already
// being destroyed. Class names compare without regard to case, as Windows does, but only A to Z
// are folded, so the locale has no say.
HWND FindTopLevel(const std::string& className) {
  for (auto& window : AllWindows()) {
    if (window->parent || window->destroying) continue;
    const std::string& name = window->windowClass->name;
    if (name.size() != className.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) {
      char a = name[i], b = className[i];
      if (a >= 'A' && a <= 'Z') a = (char)(a - 'A' + 'a');
      if (b >= 'A' && b <= 'Z') b = (char)(b - 'A' + 'a');
      same = a == b;
    }
    if (same) return window->handle;
  }
  return nullptr;
}

bool DescribeWindow(HWND handle, WindowRecord* out) {
  std::shared_ptr<Window> window = Find(handle);
  // On failure the record is left untouched, so a caller must look at the result before reading
  // it.
  if (!window || !out) return false;
  out->className = window->windowClass->name;
  out->classStyle = window->windowClass->style;
  out->cursor = window->windowClass->cursor;
  out->icon = window->windowClass->icon;
  out->background = window->windowClass->background;
  out->style = window->style;
  out->exStyle = window->exStyle;
  return true;
}

std::string WindowText(HWND handle) {
  std::shared_ptr<Window> window = Find(handle);
  return window ? window->text : std::string();
}

// Works up the parent chain by turns with ClientRect, which calls back here for the parent's outer
// corner. With a top-level window without caption at (100, 50), a 30 by 40 child at (10, 20) gives
// left 110, top 70, right 140, bottom 110. An unknown handle gives four zeros.
RECT WindowRect(HWND handle) {
  RECT rect = {0, 0, 0, 0};
  std::shared_ptr<Window> window = Find(handle);
  if (!window) return rect;
  int x = window->x, y = window->y;
  if (window->parent) {
    RECT parent = ClientRect(window->parent);
    x += parent.left;
    y += parent.top;
  }
  rect.left = x;
  rect.top = y;
  rect.right = x + window->width;
  rect.bottom = y + window->height;
  return rect;
}

RECT ClientRect(HWND handle) {
  RECT rect = {0, 0, 0, 0};
  std::shared_ptr<Window> window = Find(handle);
  if (!window) return rect;
  RECT outer = WindowRect(handle);
  int left = outer.left, top = outer.top;
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so the whole mask is compared: a window
  // with a border alone has no caption to step over. Children get no inset here, whatever their
  // style.
  if (!window->parent && (window->style & WS_CAPTION) == WS_CAPTION) {
    left += kDialogFrame;
    top += kDialogFrame + kCaption;
  }
  rect.left = left;
  rect.top = top;
  rect.right = left + window->clientWidth;
  rect.bottom = top + window->clientHeight;
  return rect;
}

bool IsVisible(HWND handle) {
  std::shared_ptr<Window> window = Find(handle);
  return window && IsShown(*window);
}

// Sends the click straight to the control, without the hit test and the look at the mouse capture
// that ClickAt makes. A client area of 75 by 23 is hit at (37, 11). A control that isn't shown
// gets nothing.
void ClickControl(HWND control) {
  std::shared_ptr<Window> window = Find(control);
  if (!window || !IsShown(*window)) return;
  LPARAM centre = PointParam(window->clientWidth / 2, window->clientHeight / 2);
  DeliverInput(control, WM_LBUTTONDOWN, MK_LBUTTON, centre, false);
  DeliverInput(control, WM_LBUTTONUP, 0, centre, false);
}

void ClickAt(HWND handle, int clientX, int clientY) {
  std::shared_ptr<Window> window = Find(handle);
  if (!window || !IsShown(*window)) return;
  int x = clientX, y = clientY;
  HWND target = handle;
  // Inside the client area WindowAt picks the window under the point and may rewrite x and y to
  // suit it. A point outside goes to `handle` itself with the coordinates given.
  if (x >= 0 && y >= 0 && x < window->clientWidth && y < window->clientHeight) target = WindowAt(handle, &x, &y);
  DeliverInput(target, WM_LBUTTONDOWN, MK_LBUTTON, PointParam(x, y), false);
  // The release goes where the press went when that window took the mouse.
  HWND release = Capture() ? Capture() : target;
  // The point is in the target's client coordinates and must be restated in those of the capturing
  // window. With the target at offset (10, 20) and the capturing one at (0, 0), a press at (5, 5)
  // is released at (15, 25).
  if (release != target) {
    std::shared_ptr<Window> a = Find(target), b = Find(release);
    int ax = 0, ay = 0, bx = 0, by = 0;
    if (a) ClientOffset(*a, &ax, &ay);
    if (b) ClientOffset(*b, &bx, &by);
    x += ax - bx;
    y += ay - by;
  }
  DeliverInput(release, WM_LBUTTONUP, 0, PointParam(x, y), false);
}

void KeyDown(HWND window, int virtualKey) {
  // The 1 is the repeat count in lParam. No WM_KEYUP follows.
  DeliverInput(window, WM_KEYDOWN, (WPARAM)virtualKey, 1, false);
}

// ---------------------------------------------------------------- the queue
void PumpMessages(int maxMilliseconds) {
  // Zero or less means no waiting: the queue is emptied once and the call returns.
  long long deadline = maxMilliseconds > 0 ? NowMs() + maxMilliseconds : -1;
  int dispatched = 0;
  for (;;) {
    plat_display::Chosen().drain();
    // Read before the queue is emptied, so that a wake arriving during the dispatching still
    // differs from the base handed to WaitForActivity.
    uint64_t wakeBase = WakeCount();
    while (dispatched < kPumpLimit && DispatchOne()) ++dispatched;
    // The count runs over the whole call, not over one pass.
    if (deadline < 0 || NowMs() >= deadline || dispatched >= kPumpLimit) return;
    WaitForActivity(deadline, wakeBase, true);
  }
}

bool PumpUntil(const std::function<bool()>& done, int maxMilliseconds) {
  long long deadline = NowMs() + (maxMilliseconds > 0 ? maxMilliseconds : 0);
  int dispatched = 0;
  for (;;) {
    // Looked at before each message, so pumping stops right after the message that fulfils it and
    // later ones stay queued. The deadline counts only once nothing more is dispatched.
    if (done()) return true;
    plat_display::Chosen().drain();
    uint64_t wakeBase = WakeCount();
    if (dispatched < kPumpLimit && DispatchOne()) {
      ++dispatched;
      continue;
    }
    long long now = NowMs();
    if (now >= deadline) return done();
    // `done` may turn on another thread's doing without any message, so it
    // is looked at again at least every few milliseconds.
    WaitForActivity(std::min(deadline, now + 5), wakeBase, true);
  }
}

// ---------------------------------------------------------------- pixels and texts
COLORREF ReadPixel(HWND handle, int x, int y) {
  std::shared_ptr<Window> window = Find(handle);
  if (!window || x < 0 || y < 0 || x >= window->clientWidth || y >= window->clientHeight) return CLR_INVALID;
  int dx, dy;
  ClientOffset(*window, &dx, &dy);
  std::shared_ptr<Window> top = TopLevelOf(handle);
  plat_ui::PixelBuffer buffer;
  if (!top || !plat_ui::WindowPixels(top->handle, &buffer)) return CLR_INVALID;
  x += dx;
  y += dy;
  // The first check was against the window's own client area; this one keeps the shifted point
  // inside the top-level window's buffer, which may be smaller.
  if (x >= buffer.width || y >= buffer.height) return CLR_INVALID;
  uint32_t pixel = *(uint32_t*)((uint8_t*)buffer.pixels + (size_t)y * buffer.stride + (size_t)x * 4);
  // The pixel holds red in bits 16 to 23, a COLORREF in its lowest byte: 0x00112233 becomes
  // 0x00332211.
  return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
}

bool SavePng(HWND handle, const std::string& hostPath) {
  // The picture is of the whole top-level window, even when `handle` is a child.
  std::shared_ptr<Window> top = TopLevelOf(handle);
  if (!top || !top->pixels) return false;
  if (top->clientWidth <= 0 || top->clientHeight <= 0) return false;
  cairo_surface_flush(top->pixels);
  return cairo_surface_write_to_png(top->pixels, hostPath.c_str()) == CAIRO_STATUS_SUCCESS;
}

std::vector<TextRecord> TextsDrawn() { return plat_user::TextsDrawn(); }

// ---------------------------------------------------------------- message boxes
void QueueMessageBoxAnswer(int answer) { plat_user::QueueMessageBoxAnswer(answer); }

void SetModalInterlude(const std::function<void()>& interlude) { plat_user::SetModalInterlude(interlude); }

std::vector<MessageBoxRecord> MessageBoxesShown() { return plat_user::MessageBoxesShown(); }

}  // namespace testhooks
