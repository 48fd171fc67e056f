/*
 * Compares a window and its controls, as the test hooks report them, with what a test expects.
 * Placement is computed from the current system metrics instead of fixed pixels, so the expected
 * frame follows the metrics in force. Most mismatches are non-fatal, so one run shows them all.
 */
#include "tests/support/window_checks.h"

#include <gtest/gtest.h>

void ExpectPlacedMainWindow(HWND window, const char* className, const char* title, int clientWidth,
                            int clientHeight) {
  EXPECT_EQ(testhooks::FindTopLevel(className), window);
  EXPECT_EQ(testhooks::WindowText(window), title);
  EXPECT_TRUE(testhooks::IsVisible(window));
  RECT frame = testhooks::WindowRect(window);
  int width = GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CXDLGFRAME) + clientWidth;
  int height = GetSystemMetrics(SM_CYEDGE) + GetSystemMetrics(SM_CYDLGFRAME) +
               GetSystemMetrics(SM_CYCAPTION) + clientHeight;
  EXPECT_EQ(frame.right - frame.left, width);
  EXPECT_EQ(frame.bottom - frame.top, height);
  EXPECT_EQ(frame.left, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
  EXPECT_EQ(frame.top, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);
}

void CheckControls(HWND window, const ExpectedControl* expected, size_t count, bool visible,
                   std::vector<testhooks::ControlInfo>* controls) {
  *controls = testhooks::ListControls(window);
  // Must stop here on a mismatch, as the loop indexes both arrays up to count. The caller's list
  // is already filled by then.
  ASSERT_EQ(controls->size(), count);
  for (size_t i = 0; i < count; i++) {
    const testhooks::ControlInfo& control = (*controls)[i];
    SCOPED_TRACE(expected[i].text[0] ? expected[i].text : "list box");
    EXPECT_EQ(control.className, expected[i].className);
    EXPECT_EQ(control.text, expected[i].text);
    EXPECT_EQ(control.id, expected[i].id);
    EXPECT_EQ(control.rect.left, expected[i].rect.left);
    EXPECT_EQ(control.rect.top, expected[i].rect.top);
    EXPECT_EQ(control.rect.right, expected[i].rect.right);
    EXPECT_EQ(control.rect.bottom, expected[i].rect.bottom);
    EXPECT_EQ(control.style, expected[i].style);
    // With visible false nothing is checked: a control may be shown or hidden.
    if (visible) {
      EXPECT_TRUE(control.visible);
    }
  }
}
