// Shared helpers of the user part's tests: a recording window class, the
// main window procedure that common/ binds to, and small conveniences.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/user/user_internal.h"
#include "platform/testhooks.h"
#include "platform/win32.h"

struct Received {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// Every message a window of the recording class gets, in order.
extern std::vector<Received> received;
// What the recording class's WM_CREATE returns, and a hook that runs for
// each message before the default handling (return true to stop there).
extern LRESULT createResult;
extern bool (*messageHook)(HWND, UINT, WPARAM, LPARAM, LRESULT*);

// Registers (once per reset) the recording class "UserTestWindow" with the
// given background brush.
void RegisterRecordingClass(HBRUSH background);
// The procedure that records every message (also for CreateMainWindow).
LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// A captioned top-level window of the recording class with the given client size.
HWND MakeTopLevel(int clientWidth, int clientHeight, HBRUSH background = nullptr);
int CountOf(UINT message, HWND window = nullptr);

class UserTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};
