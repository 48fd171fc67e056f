// The editor's whole run: CLOSE and the caption's close box end it with exit
// code 0, unsaved list or not, and a window that cannot be made ends it at
// once. Each run is a process of its own (the window class lives as long as
// the process).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <string>

#include "common/main_window.h"
#include "list_editor/editor_state.h"
#include "list_editor/list_editor.h"
#include "platform/testhooks.h"
#include "tests/support/scratch_files.h"
#include "tests/support/windows_path.h"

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

enum class DuringSave { kCloseSaves, kCloseFails, kSecondOk };

// OK on a new list file; when the save has its temporary open (on its own
// thread), the close box is pressed (and, for kSecondOk, OK again first)
// and the save goes on a while. The window must still be there then, and go
// only after the save and its box. Exit codes: the loop's, or what failed.
void RunCloseDuringSave(DuringSave during) {
  testhooks::ResetAll();  // and the records kept from here on
  HWND window = OpenEditorWindow(NULL);
  if (window == NULL) exit(4);
  lstrcpyA(EditorTable[0], "D:\\M\\a.mid");
  SendMessageA(listBox, LB_ADDSTRING, 0, (LPARAM) "a.mid");
  std::string host = MakeScratchDir("close-save") + "/list.snl";
  testhooks::QueueDialogFile(WindowsPath(host));
  // No room for a byte: the save fails and says so.
  if (during == DuringSave::kCloseFails) testhooks::SetDiskSpace(0);
  static std::atomic<int> windowDuringSave(-1);
  testhooks::SetOpenInterlude([window, during](const std::string& path) {
    if (path.find("~sonrel-save") == std::string::npos || windowDuringSave.load() != -1) return;
    if (during == DuringSave::kSecondOk) PostMessageA(window, WM_COMMAND, ID_SAVE, 0);
    PostMessageA(window, WM_CLOSE, 0, 0);
    Sleep(200);
    windowDuringSave.store(IsWindow(window) ? 1 : 0);
  });
  PostMessageA(window, WM_COMMAND, ID_SAVE, 0);
  int code = RunMessageLoop();
  testhooks::SetOpenInterlude(nullptr);
  if (IsWindow(window)) exit(3);
  if (windowDuringSave.load() != 1) exit(8);
  std::vector<testhooks::MessageBoxRecord> boxes = testhooks::MessageBoxesShown();
  std::string bytes;
  bool saved = ReadHostFile(host, &bytes) && bytes == std::string("D:\\M\\a.mid\0", 11);
  if (during == DuringSave::kCloseFails) {
    if (boxes.size() != 1 || boxes[0].caption != "File Error") exit(10);
  } else {
    if (!boxes.empty()) exit(5);
    if (!saved) exit(9);
  }
  // The second OK was dropped: one save dialog in all.
  if (testhooks::DialogsShown().size() != 1) exit(11);
  exit(code);
}

// The close box during a save waits for it: the window stays (its commands
// dropped) until the save is over, and a failed save's box is shown and
// answered before the window goes.
TEST_F(EditorRunTest, ACloseDuringASaveWaitsForTheSaveAndItsBox) {
  EXPECT_EXIT(RunCloseDuringSave(DuringSave::kCloseSaves), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(RunCloseDuringSave(DuringSave::kCloseFails), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(RunCloseDuringSave(DuringSave::kSecondOk), ::testing::ExitedWithCode(0), "");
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
