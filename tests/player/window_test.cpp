// The main window and its controls, as the start-up leaves them.
#include "common/main_window.h"
#include "tests/player/player_fixture.h"
#include "tests/support/window_checks.h"

TEST_F(PlayerTest, WindowHasItsClassTitleAndCentredPlacement) {
  ExpectPlacedMainWindow(mainWindow, "Sonrel", "Sonrel Ver 2.06", 360, 104);
}

TEST_F(PlayerTest, ControlsAreTheFiveButtonsAndTheListBoxInOrder) {
  // Each rectangle is left, top, right, bottom, not width and height: LIST OPEN, {96, 32, 192,
  // 64}, is 96 wide and 32 high.
  const ExpectedControl expected[] = {
      {"BUTTON", "PLAY", 10, {0, 0, 64, 32}, 0x50000000},
      {"BUTTON", "STOP", 20, {64, 0, 128, 32}, 0x50000000},
      {"BUTTON", "LOOP", 30, {128, 0, 192, 32}, 0x50000000},
      {"BUTTON", "MIDI OPEN", 40, {0, 32, 96, 64}, 0x50000000},
      {"BUTTON", "LIST OPEN", 50, {96, 32, 192, 64}, 0x50000000},
      {"LISTBOX", "", 0, {192, 0, 360, 104}, 0x50200100},
  };
  std::vector<testhooks::ControlInfo> controls;
  // A fatal failure inside the helper has to end this test too, since the lines below index
  // controls[0] to controls[5].
  ASSERT_NO_FATAL_FAILURE(CheckControls(mainWindow, expected, 6, true, &controls));
  for (int i = 0; i < 5; i++) EXPECT_EQ(buttons[i], controls[i].window);
  EXPECT_EQ(listBox, controls[5].window);
}

TEST_F(PlayerTest, SecondCreateMessageMakesNothing) {
  HWND listBefore = listBox;
  EXPECT_EQ(SendMessageA(mainWindow, WM_CREATE, 0, 0), 0);
  // Still the five buttons and the list box; a second set would make more than 6.
  EXPECT_EQ(testhooks::ListControls(mainWindow).size(), 6u);
  EXPECT_EQ(listBox, listBefore);
  EXPECT_EQ(UiState, 1);
}

TEST_F(PlayerTest, ClickingAButtonRunsItsCommand) {
  testhooks::ClickControl(buttons[2]);  // LOOP
  testhooks::PumpMessages(0);
  EXPECT_EQ(playMode, RepeatOne);
}

TEST_F(PlayerTest, PaintMessageRedrawsThePanelOverTheBlackBackground) {
  HDC dc = GetDC(mainWindow);
  // A COLORREF is 0x00BBGGRR, so 0x000000FF is pure red.
  HBRUSH red = CreateSolidBrush(0x000000FF);
  HGDIOBJ old = SelectObject(dc, red);
  PatBlt(dc, 0, 64, 192, 40, PATCOPY);
  // The old brush goes back first, because GDI must not delete a brush still selected into a DC.
  SelectObject(dc, old);
  DeleteObject(red);
  ReleaseDC(mainWindow, dc);
  // Proves the red reached the window; otherwise the black found below could be left from an
  // earlier paint.
  EXPECT_EQ(testhooks::ReadPixel(mainWindow, 2, 102), 0x000000FFu);
  InvalidateRect(mainWindow, NULL, TRUE);
  UpdateWindow(mainWindow);
  testhooks::PumpMessages(0);
  EXPECT_EQ(testhooks::ReadPixel(mainWindow, 2, 102), 0x00000000u);
  EXPECT_GT(ScanRegion(mainWindow, 128, 68, 64, 16, kBlue).lit, 0);  // "STOP"
}

TEST(PlacementRule, NegativeDifferenceHalvesTowardZero) {
  // The halving is C's: (-5) / 2 == -2. The layer's screen is large, so the
  // rule is checked on a wanted client size wider and higher than it.
  int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  int frameX = GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CXDLGFRAME);
  int frameY = GetSystemMetrics(SM_CYEDGE) + GetSystemMetrics(SM_CYDLGFRAME) +
               GetSystemMetrics(SM_CYCAPTION);
  // The frame sizes taken off here come back in the outer size, which ends 5 larger than the
  // screen each way. The difference is then -5, and -5 / 2 gives -2, where rounding down would
  // give -3.
  WindowPlacement placement = PlaceMainWindow(screenWidth - frameX + 5, screenHeight - frameY + 5);
  EXPECT_EQ(placement.x, -2);
  EXPECT_EQ(placement.y, -2);
  EXPECT_EQ(placement.width, screenWidth + 5);
  EXPECT_EQ(placement.height, screenHeight + 5);
}
