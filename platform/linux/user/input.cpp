// Keyboard focus, mouse capture and the routing of user input (from the
// display or from the test hooks) to windows.
#include "platform/linux/plat_ui.h"
#include "platform/linux/user/user_internal.h"

namespace plat_user {
namespace {

HWND focusWindow;
HWND captureWindow;

}  // namespace

HWND Focus() {
  if (focusWindow && !IsLive(focusWindow)) focusWindow = nullptr;
  return focusWindow;
}

void SetFocusTo(HWND window) {
  HWND previous = Focus();
  if (previous == window) return;
  focusWindow = window;
  if (previous) AccessibleChanged(previous);
  if (window) AccessibleChanged(window);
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
