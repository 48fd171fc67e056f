// ADD and DEL: the list box and the table change together, item i and row i
// always the same entry.
#include <string.h>
#include <sys/stat.h>

#include "tests/support/editor_fixture.h"
#include "tests/support/dialog_checks.h"

namespace {

// The folder part is five characters long, which the DEL test relies on to get the titles. Nothing
// here creates the files.
std::vector<std::string> NumberedPaths(int count) {
  std::vector<std::string> paths;
  for (int i = 0; i < count; i++) paths.push_back("D:\\M\\s" + std::to_string(i) + ".mid");
  return paths;
}

TEST_F(EditorTest, AddAppendsTheChosenFilesInTheDialogsOrder) {
  struct Case {
    const char* name;
    // The outer list is the presses of ADD, the inner one the names chosen in that press.
    std::vector<std::vector<std::string>> adds;  // one dialog answer each
    std::vector<std::string> items;
  };
  // \x83\x8A\x83\x58\x83\x67 is リスト
  const std::string japanese = "\x83\x8A\x83\x58\x83\x67.mid";
  const Case cases[] = {
      {"one file", {{"a.mid"}}, {"a.mid"}},
      {"three files at once", {{"a.mid", "b.mid", "c.mid"}}, {"a.mid", "b.mid", "c.mid"}},
      {"appended after what is there", {{"a.mid"}, {"b.mid", "c.mid"}}, {"a.mid", "b.mid", "c.mid"}},
      {"the same file twice", {{"a.mid"}, {"a.mid"}}, {"a.mid", "a.mid"}},
      {"a Japanese name", {{japanese}}, {japanese}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one window, so the list box and the table are both emptied; clearing only
    // one would break the pairing of items and rows.
    SendMessageA(listBox, LB_RESETCONTENT, 0, 0);
    memset(EditorTable, 0, sizeof EditorTable);
    for (const std::vector<std::string>& names : c.adds) AddFiles(names);
    EXPECT_EQ(Items(), c.items);
    std::vector<std::string> rows;
    // The item shows the bare name, the row keeps the whole path.
    for (const std::string& name : c.items) rows.push_back(windowsDir + "\\" + name);
    EXPECT_EQ(Rows(), rows);
    ExpectTableMatchesList();
    EXPECT_EQ(UiState, UI_READY);
  }
  EXPECT_TRUE(testhooks::MessageBoxesShown().empty());
}

TEST_F(EditorTest, AddBuildsAListFromSeveralFolders) {
  mkdir((dir + "/jazz").c_str(), 0777);
  mkdir((dir + "/folk").c_str(), 0777);
  WriteHostFile(dir + "/jazz/x.mid", "");
  WriteHostFile(dir + "/jazz/y.mid", "");
  WriteHostFile(dir + "/folk/z.rmi", "");
  // The two answers differ in form: a folder with several names, then one full path. Both must end
  // up as full paths in the table. Each answer is queued before the press that uses it.
  testhooks::QueueDialogFiles(windowsDir + "\\jazz", {"x.mid", "y.mid"});
  Press(ID_ADD);
  testhooks::QueueDialogFile(windowsDir + "\\folk\\z.rmi");
  Press(ID_ADD);
  EXPECT_EQ(Items(), (std::vector<std::string>{"x.mid", "y.mid", "z.rmi"}));
  EXPECT_EQ(Rows(), (std::vector<std::string>{windowsDir + "\\jazz\\x.mid",
                                              windowsDir + "\\jazz\\y.mid",
                                              windowsDir + "\\folk\\z.rmi"}));
}

TEST_F(EditorTest, AddShowsTheMultiSelectOpenDialog) {
  // Cancelled, because only the dialog's own settings matter here.
  testhooks::QueueDialogCancel();
  Press(ID_ADD);
  std::vector<testhooks::DialogRecord> dialogs = testhooks::DialogsShown();
  // Fatal, since the next line reads the first record.
  ASSERT_EQ(dialogs.size(), 1u);
  ExpectDialog(dialogs[0], kEditorAddDialog, mainWindow);
}

TEST_F(EditorTest, CancelledOrFailedAddLeavesTheListAsItWas) {
  AddFiles({"a.mid", "b.mid"});
  std::vector<std::string> rowsBefore = Rows();
  // More names than the 512-byte file buffer holds: the dialog fails.
  std::vector<std::string> tooMany;
  // The names are 29 or 30 bytes each, 1190 in all before any folder or NUL, so they are far
  // beyond the buffer.
  for (int i = 0; i < 40; i++) tooMany.push_back("a-rather-long-song-name-" + std::to_string(i) + ".mid");
  MakeFiles(tooMany);
  struct Case {
    const char* name;
    int answer;  // 0 cancel, 1 nothing queued, 2 too many files
  };
  const Case cases[] = {{"cancelled", 0}, {"nothing answered", 1}, {"files do not fit the buffer", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.answer == 0) testhooks::QueueDialogCancel();
    if (c.answer == 2) testhooks::QueueDialogFiles(windowsDir, tooMany);
    Press(ID_ADD);
    // The list is not reset between cases, so each one must leave exactly the two entries added at
    // the start.
    EXPECT_EQ(Items(), (std::vector<std::string>{"a.mid", "b.mid"}));
    EXPECT_EQ(Rows(), rowsBefore);
    ExpectTableMatchesList();
    EXPECT_EQ(UiState, UI_READY);
  }
  EXPECT_TRUE(testhooks::MessageBoxesShown().empty());
}

TEST_F(EditorTest, FullListTakesFilesUpToRow511AndRefusesFrom511Items) {
  struct Case {
    const char* name;
    int before;
    std::vector<std::string> chosen;
    int after;
  };
  // The limit is uneven on purpose of this test's expectations: from 510 items, three files fill
  // rows 510 and 511 and the third is dropped, giving 512. From 511 items row 511 is still free,
  // yet ADD takes nothing.
  const Case cases[] = {
      {"510 items, three chosen: two fit", 510, {"x.mid", "y.mid", "z.mid"}, 512},
      {"510 items, one chosen", 510, {"x.mid"}, 511},
      {"511 items: nothing added", 511, {"x.mid"}, 511},
      {"511 items, several chosen: nothing added", 511, {"x.mid", "y.mid"}, 511},
      {"512 items: nothing added", 512, {"x.mid"}, 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> paths = NumberedPaths(c.before);
    // The starting list comes from OPEN, which can fill all 512 rows, a count ADD does not reach
    // from 511.
    OpenList(paths);
    ASSERT_EQ((int)Items().size(), c.before);
    AddFiles(c.chosen);
    std::vector<std::string> rows = Rows();
    // Fatal, because the loop below indexes the rows up to this count.
    ASSERT_EQ((int)rows.size(), c.after);
    EXPECT_EQ((int)Items().size(), c.after);
    // Looks only at the new rows: with 510 before, row 511 must hold the second chosen name. After
    // a refusal both counts are equal and the body does not run.
    for (int i = c.before; i < c.after; i++) {
      EXPECT_EQ(rows[i], windowsDir + "\\" + c.chosen[i - c.before]);
      EXPECT_EQ(Items()[i], c.chosen[i - c.before]);
    }
    ExpectTableMatchesList();
    EXPECT_EQ(UiState, UI_READY);
    // Both the refusal and the dropped file are silent.
    EXPECT_TRUE(testhooks::MessageBoxesShown().empty());
  }
  // After a refusal every button still works: DEL, then ADD takes a file again.
  OpenList(NumberedPaths(511));
  AddFiles({"x.mid"});
  SelectItem(0);
  Press(ID_DEL);
  // This also shows that the first ADD was refused: had it gone in, DEL would leave 511.
  EXPECT_EQ(Items().size(), 510u);
  AddFiles({"y.mid"});
  EXPECT_EQ(Items().size(), 511u);
  EXPECT_EQ(Rows()[510], windowsDir + "\\y.mid");
  ExpectTableMatchesList();
}

// The dialog's buffer rewritten after it answered, into the layouts a root
// folder or a very long name give.
TEST_F(EditorTest, DirectoryEndingInABackslashGetsASecondOne) {
  mkdir((dir + "/s").c_str(), 0777);
  WriteHostFile(dir + "/s/a.mid", "");
  WriteHostFile(dir + "/s/b.mid", "");
  // The folder's one-letter name gives the epilogue a last character to overwrite without moving
  // the names behind it.
  std::string directory = windowsDir + "\\s";
  testhooks::QueueDialogFiles(directory, {"a.mid", "b.mid"});
  // The folder's last character becomes a backslash, as "Z:\" ends in one.
  size_t last = directory.size() - 1;
  testhooks::SetDialogEpilogue([last]() { fileBuffer[last] = '\\'; });
  Press(ID_ADD);
  // Two backslashes: the separator, and the one that replaced the folder's letter. ADD still puts
  // its own before the name, so a row has three in a line.
  std::string returned = windowsDir + "\\\\";
  EXPECT_EQ(Items(), (std::vector<std::string>{"a.mid", "b.mid"}));
  EXPECT_EQ(Rows(), (std::vector<std::string>{returned + "\\a.mid", returned + "\\b.mid"}));
}

TEST_F(EditorTest, LongFileNameIsCutForItsItemAtACharacterBoundary) {
  WriteHostFile(dir + "/a.mid", "");
  testhooks::QueueDialogFile(windowsDir + "\\a.mid");
  // "ab" and 150 double-byte characters (\x83\x8A is リ): 302 bytes; 255 would
  // cut the 127th character in two, so the item keeps 254.
  std::string name = "ab";
  for (int i = 0; i < 150; i++) name += "\x83\x8A";
  // The path, its backslash, the 302-byte name and two NULs must fit the 512-byte buffer, which
  // leaves the scratch folder at most 206 bytes.
  ASSERT_LT(windowsDir.size() + 1 + name.size() + 2, 512u) << "scratch path too long";
  size_t offset = windowsDir.size() + 1;
  testhooks::SetDialogEpilogue([offset, name]() {
    // Overwrites the short name in place, its NUL included; the line after adds the second NUL
    // that ends the buffer's contents.
    memcpy(fileBuffer + offset, name.c_str(), name.size() + 1);
    fileBuffer[offset + name.size() + 1] = 0;
  });
  Press(ID_ADD);
  ASSERT_EQ(Items().size(), 1u);
  // 254 is the two letters and 126 whole characters. Only the item is cut; the row below keeps all
  // 302 bytes.
  EXPECT_EQ(Items()[0], name.substr(0, 254));
  EXPECT_EQ(Rows(), std::vector<std::string>{windowsDir + "\\" + name});
}

TEST_F(EditorTest, OneFileIsOneEntryWhateverFollowsItsPath) {
  WriteHostFile(dir + "/a.mid", "");
  testhooks::QueueDialogFile(windowsDir + "\\a.mid");
  size_t end = windowsDir.size() + 1 + 5;  // the path's NUL
  // Ten bytes: eight of text, the written NUL and the literal's own. The junk sits where a further
  // name would follow a folder, but the path before it is a file, so it must not become an entry.
  testhooks::SetDialogEpilogue([end]() { memcpy(fileBuffer + end + 1, "junk.mid\0", 10); });
  Press(ID_ADD);
  EXPECT_EQ(Items(), std::vector<std::string>{"a.mid"});
  EXPECT_EQ(Rows(), std::vector<std::string>{windowsDir + "\\a.mid"});
}

TEST_F(EditorTest, DelRemovesTheCaretItemAndShiftsTheRowsUp) {
  struct Case {
    const char* name;
    int count;
    int caret;
  };
  const Case cases[] = {
      {"first of three", 3, 0},  {"middle of three", 3, 1}, {"last of three", 3, 2},
      {"the only one", 1, 0},    {"first of 512", 512, 0},  {"last of 512", 512, 511},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> paths = NumberedPaths(c.count);
    OpenList(paths);
    SelectItem(c.caret);
    // Counted after OpenList, so that only a dialog shown by DEL itself could change the number.
    size_t dialogs = testhooks::DialogsShown().size();
    Press(ID_DEL);
    std::vector<std::string> expected = paths;
    expected.erase(expected.begin() + c.caret);
    EXPECT_EQ(Rows(), expected);
    std::vector<std::string> titles;
    // Drops the five characters of the folder, leaving the name the list box shows.
    for (const std::string& path : expected) titles.push_back(path.substr(5));
    EXPECT_EQ(Items(), titles);
    // The row that was last in use must be empty after the shift, or the final path would stand
    // there twice: with three entries, that is row 2.
    EXPECT_EQ(EditorTable[c.count - 1][0], 0);
    EXPECT_EQ(EditorTable[EDITOR_ROWS - 1][0], 0);
    ExpectTableMatchesList();
    EXPECT_EQ(testhooks::DialogsShown().size(), dialogs);
    EXPECT_EQ(UiState, UI_READY);
  }
}

TEST_F(EditorTest, DelWithNoCaretItemChangesNothing) {
  // Nothing has been added yet, so there is no item to delete.
  Press(ID_DEL);
  EXPECT_TRUE(Items().empty());
  EXPECT_TRUE(Rows().empty());
  // Pressed again and again on a list that has just become empty.
  OpenList({"D:\\M\\a.mid"});
  // No SelectItem is needed, as opening a list leaves its first entry selected. The first press
  // removes that entry and the other two find none.
  Press(ID_DEL);
  Press(ID_DEL);
  Press(ID_DEL);
  EXPECT_TRUE(Items().empty());
  EXPECT_TRUE(Rows().empty());
  ExpectTableMatchesList();
  EXPECT_EQ(UiState, UI_READY);
}

}  // namespace
