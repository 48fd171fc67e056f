/*
 * Gives the tests a window class whose messages are recorded and can be steered. RecordingProc
 * stores each message first, then asks messageHook, then answers WM_CREATE with createResult, and
 * leaves the rest to the default procedure. UserTest resets this shared state around each test.
 */
#include "tests/platform/linux/user/support.h"

#include "common/main_window.h"

std::vector<Received> received;
LRESULT createResult = 0;
bool (*messageHook)(HWND, UINT, WPARAM, LPARAM, LRESULT*) = nullptr;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  received.push_back({window, message, wParam, lParam});
  LRESULT result = 0;
  if (messageHook && messageHook(window, message, wParam, lParam, &result)) return result;
  if (message == WM_CREATE) return createResult;
  return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterRecordingClass(HBRUSH background) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = RecordingProc;
  windowClass.hbrBackground = background ? background : (HBRUSH)GetStockObject(BLACK_BRUSH);
  windowClass.lpszClassName = "UserTestWindow";
  // The result is ignored: a repeated registration fails, and the first brush stays.
  RegisterClassA(&windowClass);
}

HWND MakeTopLevel(int clientWidth, int clientHeight, HBRUSH background) {
  RegisterRecordingClass(background);
  // The frame adds 3 + 3 across and 3 + 3 + 20 down.
  return CreateWindowExA(0, "UserTestWindow", "Test", 0x00CA0000, 0, 0, clientWidth + 6,
                         clientHeight + 26, nullptr, nullptr, nullptr, nullptr);
}

int CountOf(UINT message, HWND window) {
  int count = 0;
  for (const Received& r : received)
    if (r.message == message && (!window || r.window == window)) ++count;
  return count;
}

void UserTest::SetUp() {
  testhooks::ResetAll();
  received.clear();
  createResult = 0;
  messageHook = nullptr;
}

// The hook goes first, so the reset cannot run a finished test's hook.
void UserTest::TearDown() {
  messageHook = nullptr;
  testhooks::ResetAll();
}
