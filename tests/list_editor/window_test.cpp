// The editor's window: placement, controls, command routing and the state
// word that keeps commands out while a dialog or an error box is up.
#include <string.h>

#include "tests/support/editor_fixture.h"
#include "tests/support/window_checks.h"

namespace {

// Drives the window the fixture opened by sending or posting messages to it, then compares its
// controls, pixels, rows and UiState with literal values. Items() gives the titles shown and
// Rows() the full paths, so checking both shows that the box and the list behind it agree. Dialog
// answers and hooks must be queued before the command that uses them, and posted messages take
// effect only once PumpMessages has run.
TEST_F(EditorTest, MainWindowIsPlacedByTheRuleWithItsClassAndTitle) {
  ExpectPlacedMainWindow(mainWindow, "Sonrel_List", "Sonrel List Ver 1.11", 320, 256);
}

TEST_F(EditorTest, ControlsAreTheListBoxAndFiveButtonsInOrder) {
  // Entries follow the position on screen, not the ids: OPEN (50) stands before CLOSE (40). Five
  // buttons of 64 fill the width of 320, and the rows from 192 to 208 stay uncovered.
  const ExpectedControl expected[] = {
      {"LISTBOX", "", 0, {0, 0, 320, 192}, 0x50200100},
      {"BUTTON", "ADD", 10, {0, 208, 64, 240}, 0x50000000},
      {"BUTTON", "DEL", 20, {64, 208, 128, 240}, 0x50000000},
      {"BUTTON", "OK", 30, {128, 208, 192, 240}, 0x50000000},
      {"BUTTON", "OPEN", 50, {192, 208, 256, 240}, 0x50000000},
      {"BUTTON", "CLOSE", 40, {256, 208, 320, 240}, 0x50000000},
  };
  std::vector<testhooks::ControlInfo> controls;
  // A fatal failure inside the helper only leaves the helper; the wrapper ends this test too,
  // before controls[0] is read.
  ASSERT_NO_FATAL_FAILURE(CheckControls(mainWindow, expected, 6, false, &controls));
  EXPECT_EQ(controls[0].window, listBox);
  EXPECT_TRUE(controls[0].items.empty());
}

TEST_F(EditorTest, BlackBackgroundShowsInTheBandAndBelowTheButtons) {
  InvalidateRect(mainWindow, NULL, TRUE);
  testhooks::PumpMessages(0);
  struct Band {
    const char* name;
    int top, bottom;  // client rows, bottom excluded
  };
  const Band bands[] = {{"between the list box and the buttons", 192, 208},
                        {"below the buttons", 240, 256}};
  for (const Band& band : bands) {
    SCOPED_TRACE(band.name);
    // Counted so that a wrong band gives one failure instead of up to 736 (16 rows by 46 columns,
    // x = 0, 7, ... 315).
    int notBlack = 0;
    for (int y = band.top; y < band.bottom; y++)
      for (int x = 0; x < 320; x += 7)
        if (testhooks::ReadPixel(mainWindow, x, y) != 0) notBlack++;
    EXPECT_EQ(notBlack, 0);
  }
  // The list box itself is drawn over the background.
  EXPECT_NE(testhooks::ReadPixel(mainWindow, 160, 96), 0u);
}

TEST_F(EditorTest, SecondCreateMessageMakesNothing) {
  EXPECT_EQ(SendMessageA(mainWindow, WM_CREATE, 0, 0), 0);
  EXPECT_EQ(testhooks::ListControls(mainWindow).size(), 6u);
  EXPECT_EQ(UiState, UI_READY);
}

TEST_F(EditorTest, CommandIdIsTheLowWordAndUnknownIdsDoNothing) {
  OpenList({"D:\\M\\a.mid", "D:\\M\\b.mid"});
  size_t dialogs = testhooks::DialogsShown().size();
  // 11 lies just past ADD's 10 and 60 past OPEN's 50. The last value has 1 in the high word and 0
  // in the low one, so it must act as id 0.
  const WPARAM unknown[] = {0, 11, 60, 0xFFFF, (WPARAM)1 << 16};
  for (WPARAM wParam : unknown) {
    SCOPED_TRACE(wParam);
    EXPECT_EQ(SendMessageA(mainWindow, WM_COMMAND, wParam, 0), 0);
  }
  EXPECT_EQ(Items(), (std::vector<std::string>{"a.mid", "b.mid"}));
  EXPECT_EQ(testhooks::DialogsShown().size(), dialogs);
  // A notification code in the high word is not looked at: this is DEL.
  SendMessageA(mainWindow, WM_COMMAND, ((WPARAM)5 << 16) | ID_DEL, 0);
  EXPECT_EQ(Items(), std::vector<std::string>{"b.mid"});
  EXPECT_TRUE(IsWindow(mainWindow));
}

TEST_F(EditorTest, ClickingAButtonRunsItsCommand) {
  OpenList({"D:\\M\\a.mid", "D:\\M\\b.mid"});
  std::vector<testhooks::ControlInfo> controls = testhooks::ListControls(mainWindow);
  // Index 0 is the list box and 1 is ADD. No row is selected here, and DEL takes the first.
  testhooks::ClickControl(controls[2].window);  // DEL
  testhooks::PumpMessages(0);
  EXPECT_EQ(Items(), std::vector<std::string>{"b.mid"});
  EXPECT_EQ(Rows(), std::vector<std::string>{"D:\\M\\b.mid"});
}

// While a command's dialog or error box is up, UiState is 2 and every
// command that arrives (posted, so the modal loop dispatches it) is dropped.
TEST_F(EditorTest, CommandsAreDroppedWhileADialogOrErrorBoxIsUp) {
  OpenList({"D:\\M\\a.mid", "D:\\M\\b.mid"});
  std::string held = dir + "/held.snl";
  WriteHostFile(held, "");
  struct Case {
    const char* name;
    int command;
    bool errorBox;
  };
  const Case cases[] = {
      {"ADD dialog", ID_ADD, false},
      {"OK dialog", ID_SAVE, false},
      {"OPEN dialog", ID_OPEN, false},
      {"OK error box", ID_SAVE, true},
      {"OPEN error box", ID_OPEN, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stays -1 if the hook never runs, which then fails the check against UI_DIALOG_UP.
    int stateInside = -1;
    auto intrude = [&stateInside]() {
      stateInside = UiState;
      const int posted[] = {ID_DEL, ID_ADD, ID_SAVE, ID_OPEN, ID_CLOSE};
      for (int id : posted) PostMessageA(mainWindow, WM_COMMAND, (WPARAM)id, 0);
    };
    size_t dialogs = testhooks::DialogsShown().size();
    size_t boxes = testhooks::MessageBoxesShown().size();
    HANDLE holder = INVALID_HANDLE_VALUE;
    if (c.errorBox) {
      // The file is held open with no sharing, so the command's own open fails.
      holder = CreateFileA(WindowsPath(held).c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, NULL);
      ASSERT_NE(holder, INVALID_HANDLE_VALUE);
      testhooks::QueueMessageBoxAnswer(IDYES);  // OK's question about replacing it
      testhooks::QueueDialogFile(WindowsPath(held));
      // Set only as the file dialog ends, so that the commands arrive during a message box that
      // follows it and not during the dialog.
      testhooks::SetDialogEpilogue([intrude]() { testhooks::SetModalInterlude(intrude); });
    } else {
      testhooks::SetModalInterlude(intrude);
      testhooks::QueueDialogCancel();
    }
    Press(c.command);
    // A command still waiting in the queue would run here and show as a lost row, a second dialog
    // or a closed window.
    testhooks::PumpMessages(0);
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    EXPECT_EQ(stateInside, UI_DIALOG_UP);
    EXPECT_EQ(UiState, UI_READY);
    EXPECT_TRUE(IsWindow(mainWindow));
    EXPECT_EQ(testhooks::DialogsShown().size(), dialogs + 1);
    // No boxes for the dialog cases, one for OPEN's error, two for OK's: the question about
    // replacing, then the error.
    size_t expectedBoxes = boxes + (c.errorBox ? 1 : 0) + (c.errorBox && c.command == ID_SAVE);
    EXPECT_EQ(testhooks::MessageBoxesShown().size(), expectedBoxes);
    EXPECT_EQ(Items(), (std::vector<std::string>{"a.mid", "b.mid"}));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"D:\\M\\a.mid", "D:\\M\\b.mid"}));
  }
}

}  // namespace
