/*
 * Drives the editor through window messages and compares its list box with EditorTable. The window
 * outlives a single test, so SetUp reuses it while it is still valid and empties both stores.
 * Commands go through SendMessageA, which returns after the command is handled, so whatever a
 * dialog or question needs must be queued before Press.
 */
#include "tests/support/editor_fixture.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "list_editor/list_editor.h"
#include "platform/linux/plat_text.h"

void EditorTest::SetUp() {
  testhooks::ResetAll();
  dir = MakeScratchDir(scratch);
  windowsDir = WindowsPath(dir);
  if (mainWindow == NULL || !IsWindow(mainWindow)) {
    mainWindow = NULL;
    ASSERT_NE(OpenEditorWindow(NULL), nullptr);
    testhooks::PumpMessages(0);
  }
  // An empty list for every test.
  SendMessageA(listBox, LB_RESETCONTENT, 0, 0);
  // The rows are kept apart from the list box, so each is cleared on its own.
  memset(EditorTable, 0, sizeof EditorTable);
  ASSERT_EQ(UiState, UI_READY);
}

void EditorTest::TearDown() { testhooks::PumpMessages(0); }

void EditorTest::Press(int id) { SendMessageA(mainWindow, WM_COMMAND, (WPARAM)id, 0); }

testhooks::ControlInfo EditorTest::ListBoxInfo() {
  for (const testhooks::ControlInfo& control : testhooks::ListControls(mainWindow)) {
    if (control.className == "LISTBOX") return control;
  }
  ADD_FAILURE() << "no list box";
  return testhooks::ControlInfo();
}

std::vector<std::string> EditorTest::Rows() {
  std::vector<std::string> rows;
  // strnlen keeps the copy inside the row even when its NUL is missing.
  for (int row = 0; row < EDITOR_ROWS && EditorTable[row][0] != 0; row++)
    rows.push_back(std::string(EditorTable[row], strnlen(EditorTable[row], EDITOR_ROW_SIZE)));
  return rows;
}

void EditorTest::ExpectTableMatchesList() {
  int count = (int)Items().size();
  EXPECT_EQ((int)Rows().size(), count);
  // Rows() stops at the first gap: with 2 items and rows 0, 1 and 3 filled it still counts 2, and
  // only this loop finds row 3.
  for (int row = count; row < EDITOR_ROWS; row++) {
    if (EditorTable[row][0] != 0) {
      ADD_FAILURE() << "row " << row << " is not empty after " << count << " items";
      break;
    }
  }
  for (int row = 0; row < count; row++) {
    if (memchr(EditorTable[row], 0, EDITOR_ROW_SIZE) == NULL) {
      ADD_FAILURE() << "row " << row << " has no NUL";
      break;
    }
  }
}

void EditorTest::SelectItem(int index) { SendMessageA(listBox, LB_SETCURSEL, (WPARAM)index, 0); }

void EditorTest::MakeFiles(const std::vector<std::string>& names) {
  // The name is converted to UTF-8 for the host's file system, while the dialog is given the
  // unconverted bytes.
  for (const std::string& name : names) WriteHostFile(dir + "/" + plat_text::Cp932ToUtf8(name.c_str()), "");
}

void EditorTest::AddFiles(const std::vector<std::string>& names) {
  MakeFiles(names);
  // One file is queued as a full path, several as a folder with bare names.
  if (names.size() == 1)
    testhooks::QueueDialogFile(windowsDir + "\\" + names[0]);
  else
    testhooks::QueueDialogFiles(windowsDir, names);
  Press(ID_ADD);
}

void EditorTest::OpenList(const std::vector<std::string>& paths) {
  std::string host = dir + "/opened.snl";
  WriteHostFile(host, ListBytes(paths));
  testhooks::QueueDialogFile(WindowsPath(host));
  Press(ID_OPEN);
}

void EditorTest::Save(const std::string& hostPath) {
  // The overwrite question is expected only for an existing file; for a new one the answer would
  // have no question to meet.
  if (HostFileExists(hostPath)) testhooks::QueueMessageBoxAnswer(IDYES);
  testhooks::QueueDialogFile(WindowsPath(hostPath));
  Press(ID_SAVE);
}
