// The editor under test, for its behaviour and fault tests: a fresh layer,
// the main window opened through the editor's own start-up (again whenever
// the layer was reset), an empty list before each test, a scratch folder
// of the test's own, and helpers that press buttons, answer the dialogs
// and read the list box and the table.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "list_editor/editor_state.h"
#include "platform/testhooks.h"
#include "tests/support/scratch_files.h"
#include "tests/support/windows_path.h"

class EditorTest : public ::testing::Test {
 protected:
  EditorTest() = default;
  // `scratch`: the scratch folder's prefix.
  explicit EditorTest(const char* scratch) : scratch(scratch) {}

  void SetUp() override;
  void TearDown() override;

  void Press(int id);
  testhooks::ControlInfo ListBoxInfo();
  std::vector<std::string> Items() { return ListBoxInfo().items; }
  // The rows before the first empty one.
  std::vector<std::string> Rows();
  // Item count and rows agree, and every row from the count on is empty.
  void ExpectTableMatchesList();
  void SelectItem(int index);

  // Empty files of these names in the scratch directory (the open dialog
  // wants them to exist).
  void MakeFiles(const std::vector<std::string>& names);
  // ADD answered with these files of the scratch directory, several at once.
  void AddFiles(const std::vector<std::string>& names);
  // OPEN answered with a list file holding `paths`.
  void OpenList(const std::vector<std::string>& paths);
  // OK answered with the file `hostPath` (overwrite question answered yes).
  void Save(const std::string& hostPath);

  const char* scratch = "editor";
  std::string dir;
  std::string windowsDir;
};
