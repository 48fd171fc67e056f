// The editor's whole run: CLOSE and the caption's close box end it with exit
// code 0, unsaved list or not, and a window that cannot be made ends it at
// once. Each run is a process of its own (the window class lives as long as
// the process).
#include <gtest/gtest.h>
#include <stdlib.h>

#include "common/main_window.h"
#include "list_editor/editor_state.h"
#include "list_editor/list_editor.h"
#include "platform/testhooks.h"

namespace {

// Opens the editor, has `message` posted to it, runs the message loop and
// exits with the loop's result, or with 3 when the window outlived it.
void RunUntilClosed(UINT message, WPARAM wParam) {
  HWND window = OpenEditorWindow(NULL);
  if (window == NULL) exit(4);
  // An unsaved list: nothing asks about it.
  lstrcpyA(EditorTable[0], "D:\\M\\a.mid");
  SendMessageA(listBox, LB_ADDSTRING, 0, (LPARAM) "a.mid");
  PostMessageA(window, message, wParam, 0);
  int code = RunMessageLoop();
  if (IsWindow(window)) exit(3);
  if (!testhooks::MessageBoxesShown().empty() || !testhooks::DialogsShown().empty()) exit(5);
  exit(code);
}

class EditorRunTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(EditorRunTest, CloseButtonEndsTheEditorWithExitCodeZero) {
  EXPECT_EXIT(RunUntilClosed(WM_COMMAND, ID_CLOSE), ::testing::ExitedWithCode(0), "");
}

TEST_F(EditorRunTest, CaptionCloseBoxEndsTheEditorWithExitCodeZero) {
  EXPECT_EXIT(RunUntilClosed(WM_SYSCOMMAND, SC_CLOSE), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(RunUntilClosed(WM_CLOSE, 0), ::testing::ExitedWithCode(0), "");
}

void RunWithClassTaken() {
  // Another class of the same name already registered: the editor's own
  // registration fails, so nothing is shown and the run ends with 0.
  WNDCLASSA taken = {};
  taken.lpfnWndProc = DefWindowProcA;
  taken.lpszClassName = "Sonrel_List";
  if (RegisterClassA(&taken) == 0) exit(6);
  int code = RunListEditor(NULL);
  if (testhooks::FindTopLevel("Sonrel_List") != NULL) exit(7);
  exit(code);
}

TEST_F(EditorRunTest, WindowThatCannotBeMadeEndsTheRunAtOnce) {
  EXPECT_EXIT(RunWithClassTaken(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
