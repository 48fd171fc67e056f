/*
 * Drives the list editor the way a user would and reads back what it holds. Host files go into a
 * fresh scratch folder, the answers for the dialogs are queued, and then a WM_COMMAND is sent,
 * which the window handles before SendMessageA returns. An answer must therefore be queued before
 * the press that needs it. The window is opened again only when none is alive, so SetUp empties
 * the list box and EditorTable together to keep one test's rows out of the next.
 */
#include "tests/list_editor/editor_fixture.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "list_editor/list_editor.h"
#include "platform/linux/plat_text.h"

std::string MakeScratchDir() {
  const char* base = getenv("SONREL_TEST_DATA");
  std::string root = base && *base ? base : "/tmp";
  // The data folder and its parents may not exist yet.
  for (size_t slash = root.find('/', 1); slash != std::string::npos; slash = root.find('/', slash + 1))
    mkdir(root.substr(0, slash).c_str(), 0777);
  // The loop makes only the parents: for /a/b/c it makes /a and /a/b. Results are ignored because
  // a folder that already exists is fine.
  mkdir(root.c_str(), 0777);
  std::string pattern = root + "/editor-XXXXXX";
  // mkdtemp writes over the X's in place, so it needs a writable buffer ending in a NUL.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  if (!mkdtemp(buffer.data())) ADD_FAILURE() << "mkdtemp failed under " << root;
  return buffer.data();
}

void WriteHostFile(const std::string& hostPath, const std::string& bytes) {
  FILE* file = fopen(hostPath.c_str(), "wb");
  // The assertion returns from this helper only; the calling test goes on, already marked as
  // failed.
  ASSERT_NE(file, nullptr) << hostPath;
  fwrite(bytes.data(), 1, bytes.size(), file);
  fclose(file);
}

bool ReadHostFile(const std::string& hostPath, std::string* bytes) {
  FILE* file = fopen(hostPath.c_str(), "rb");
  if (!file) return false;
  bytes->clear();
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) bytes->append(chunk, got);
  fclose(file);
  return true;
}

bool HostFileExists(const std::string& hostPath) {
  struct stat info;
  return stat(hostPath.c_str(), &info) == 0;
}

std::string WindowsPath(const std::string& hostPath) {
  std::string windows;
  EXPECT_TRUE(plat_text::HostPathToWindows(hostPath, &windows)) << hostPath;
  return windows;
}

// The layout of a list file: {"a", "b"} gives the four bytes a, 0, b, 0, and no paths give zero
// bytes.
std::string ListBytes(const std::vector<std::string>& paths) {
  std::string bytes;
  for (const std::string& path : paths) {
    bytes += path;
    bytes.push_back(0);
  }
  return bytes;
}

void EditorTest::SetUp() {
  testhooks::ResetAll();
  dir = MakeScratchDir();
  windowsDir = WindowsPath(dir);
  if (mainWindow == NULL || !IsWindow(mainWindow)) {
    mainWindow = NULL;
    ASSERT_NE(OpenEditorWindow(NULL), nullptr);
    testhooks::PumpMessages(0);
  }
  // An empty list for every test.
  SendMessageA(listBox, LB_RESETCONTENT, 0, 0);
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
  // The first row that starts with a NUL ends the table. strnlen keeps the read inside a row that
  // has no NUL.
  for (int row = 0; row < EDITOR_ROWS && EditorTable[row][0] != 0; row++)
    rows.push_back(std::string(EditorTable[row], strnlen(EditorTable[row], EDITOR_ROW_SIZE)));
  return rows;
}

void EditorTest::ExpectTableMatchesList() {
  int count = (int)Items().size();
  EXPECT_EQ((int)Rows().size(), count);
  // Rows() stops at the first empty row, so rows left behind after a gap are looked for here.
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
  // The names are code page 932 as the editor sees them, while host file names are UTF-8.
  for (const std::string& name : names) WriteHostFile(dir + "/" + plat_text::Cp932ToUtf8(name.c_str()), "");
}

void EditorTest::AddFiles(const std::vector<std::string>& names) {
  MakeFiles(names);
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
  // The question about replacing comes up only for a file that exists, so only then is a yes
  // queued.
  if (HostFileExists(hostPath)) testhooks::QueueMessageBoxAnswer(IDYES);
  testhooks::QueueDialogFile(WindowsPath(hostPath));
  Press(ID_SAVE);
}
