// Keyboard focus, mouse capture and the routing of user input (from the
// display or from the test hooks) to windows, and the window test hooks.
#include "platform/linux/plat_ui.h"
#include "platform/linux/user/user_internal.h"
#include "platform/testhooks.h"

namespace plat_user {
namespace {

HWND focusWindow;
HWND captureWindow;

LPARAM PointParam(int x, int y) { return (LPARAM)(((DWORD)(WORD)(short)y << 16) | (DWORD)(WORD)(short)x); }

}  // namespace

HWND Focus() {
  if (focusWindow && !IsLive(focusWindow)) focusWindow = nullptr;
  return focusWindow;
}

void SetFocusTo(HWND window) {
  HWND previous = Focus();
  if (previous == window) return;
  focusWindow = window;
  if (previous) SendMessageA(previous, WM_KILLFOCUS, (WPARAM)window, 0);
  if (window && IsLive(window)) SendMessageA(window, WM_SETFOCUS, (WPARAM)previous, 0);
}

HWND Capture() {
  if (captureWindow && !IsLive(captureWindow)) captureWindow = nullptr;
  return captureWindow;
}

void SetCaptureTo(HWND window) { captureWindow = window; }

bool InputAllowed(HWND handle) {
  std::shared_ptr<Window> window = Find(handle);
  if (!window || window->destroying) return false;
  for (std::shared_ptr<Window> current = window; current;) {
    if (current->style & WS_DISABLED) return false;
    if (!current->parent) return current->inputDisabled == 0;
    current = Find(current->parent);
  }
  return false;
}

void DeliverInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool post) {
  if (!InputAllowed(window)) return;
  if (post)
    PostMessageA(window, message, wParam, lParam);
  else
    SendMessageA(window, message, wParam, lParam);
}

}  // namespace plat_user

using namespace plat_user;

namespace testhooks {

std::vector<ControlInfo> ListControls(HWND parent) {
  std::vector<ControlInfo> result;
  std::shared_ptr<Window> window = Find(parent);
  if (!window) return result;
  for (HWND handle : window->children) {
    std::shared_ptr<Window> child = Find(handle);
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
  if (x >= 0 && y >= 0 && x < window->clientWidth && y < window->clientHeight) target = WindowAt(handle, &x, &y);
  DeliverInput(target, WM_LBUTTONDOWN, MK_LBUTTON, PointParam(x, y), false);
  // The release goes where the press went when that window took the mouse.
  HWND release = Capture() ? Capture() : target;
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
  DeliverInput(window, WM_KEYDOWN, (WPARAM)virtualKey, 1, false);
}

}  // namespace testhooks
