// Keyboard focus, mouse capture and the routing of user input (from the
// display or from the test hooks) to windows.
#include "platform/linux/plat_ui.h"
#include "platform/linux/user/user_internal.h"

namespace plat_user {
namespace {

HWND g_focusWindow;
HWND g_captureWindow;

}  // namespace

HWND Focus() {
  // A destroyed window is dropped here, on the next query, so read the focus through Focus() and
  // not from the variable.
  if (g_focusWindow && !IsLive(g_focusWindow)) g_focusWindow = nullptr;
  return g_focusWindow;
}

void SetFocusTo(HWND window) {
  HWND previous = Focus();
  if (previous == window) return;
  // Set before the messages go out, so a handler that asks for the focus already sees the new
  // window.
  g_focusWindow = window;
  if (previous) AccessibleChanged(previous);
  if (window) AccessibleChanged(window);
  if (previous) SendMessageA(previous, WM_KILLFOCUS, (WPARAM)window, 0);
  // The WM_KILLFOCUS handler may have destroyed the new window, hence the second check.
  if (window && IsLive(window)) SendMessageA(window, WM_SETFOCUS, (WPARAM)previous, 0);
}

HWND Capture() {
  if (g_captureWindow && !IsLive(g_captureWindow)) g_captureWindow = nullptr;
  return g_captureWindow;
}

void SetCaptureTo(HWND window) { g_captureWindow = window; }

bool InputAllowed(HWND handle) {
  std::shared_ptr<Window> window = Find(handle);
  if (!window || window->destroying) return false;
  // Walks up to the top-level window: a disabled window on the way blocks input, and at the top
  // the inputDisabled count must be 0. A parent that can't be found also blocks it.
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
