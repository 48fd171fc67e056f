// OK and OPEN: the list saved byte for byte, a failed save that says so and
// keeps the old list, and OPEN taking a list file back entry for entry.
#include <dirent.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "tests/support/editor_fixture.h"
#include "tests/support/dialog_checks.h"
#include "tests/support/file_holder_client.h"

namespace {

// ファイルアクセスエラー
const char* const kErrorText =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x83\x41\x83\x4E\x83\x5A\x83\x58\x83\x47\x83\x89\x81\x5B";

// A file that cannot be read fails the test here, so a missing file cannot pass for an empty one
// where "" is expected.
std::string FileBytes(const std::string& hostPath) {
  std::string bytes;
  EXPECT_TRUE(ReadHostFile(hostPath, &bytes)) << hostPath;
  return bytes;
}

TEST_F(EditorTest, SaveWritesEachRowAndItsNulBackToBack) {
  AddFiles({"a.mid", "b.mid", "c.mid"});
  // The rows are taken before the save, so they serve both as the expected bytes and as proof that
  // saving left the table alone.
  std::vector<std::string> rows = Rows();
  std::string host = dir + "/list.snl";
  Save(host);
  EXPECT_EQ(FileBytes(host), ListBytes(rows));
  // Saving changes neither the list nor the table.
  EXPECT_EQ(Rows(), rows);
  EXPECT_EQ(Items(), (std::vector<std::string>{"a.mid", "b.mid", "c.mid"}));
  EXPECT_EQ(UiState, UI_READY);
  EXPECT_TRUE(testhooks::MessageBoxesShown().empty());
}

TEST_F(EditorTest, SaveShowsTheSaveDialogWithTwoFiltersAndTheDefaultExtension) {
  // A cancelled dialog is still recorded, so its settings can be checked without writing a file.
  testhooks::QueueDialogCancel();
  Press(ID_SAVE);
  std::vector<testhooks::DialogRecord> dialogs = testhooks::DialogsShown();
  ASSERT_EQ(dialogs.size(), 1u);
  ExpectDialog(dialogs[0], kEditorSaveDialog, mainWindow);
  EXPECT_EQ(UiState, UI_READY);
}

TEST_F(EditorTest, SaveOfAnEmptyListGivesZeroBytes) {
  // The second round starts from a file with two entries, which must be cut to nothing rather than
  // left as it was because there are no rows to write.
  for (int existed = 0; existed < 2; existed++) {
    SCOPED_TRACE(existed ? "over an old list" : "new file");
    std::string host = dir + "/empty" + std::to_string(existed) + ".snl";
    if (existed) WriteHostFile(host, ListBytes({"Z:\\old.mid", "Z:\\older.mid"}));
    Save(host);
    EXPECT_TRUE(HostFileExists(host));
    EXPECT_EQ(FileBytes(host), "");
  }
}

TEST_F(EditorTest, SaveOverAnExistingFileAsksAndRewritesItFromTheStart) {
  std::string host = dir + "/list.snl";
  // 400 and 300 characters with their NULs make 702 bytes. The new list is a single row, so a save
  // that wrote over the start without cutting the file would leave old bytes at the end.
  std::string old = ListBytes({std::string(400, 'o'), std::string(300, 'p')});
  AddFiles({"a.mid"});
  struct Case {
    const char* name;
    int answer;
    bool replaced;
  };
  const Case cases[] = {{"replace: yes", IDYES, true}, {"replace: no", IDNO, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew each round, since the yes case has replaced it.
    WriteHostFile(host, old);
    // The record of boxes grows through the whole test, so each round counts from here.
    size_t boxes = testhooks::MessageBoxesShown().size();
    // The answer is queued by hand because Save() answers yes whenever the file exists, and the no
    // case needs the other button.
    testhooks::QueueMessageBoxAnswer(c.answer);
    testhooks::QueueDialogFile(WindowsPath(host));
    Press(ID_SAVE);
    std::vector<testhooks::MessageBoxRecord> shown = testhooks::MessageBoxesShown();
    ASSERT_EQ(shown.size(), boxes + 1) << "the dialog asks before replacing";
    EXPECT_NE(shown.back().text, kErrorText);
    EXPECT_EQ(FileBytes(host), c.replaced ? ListBytes(Rows()) : old);
    EXPECT_EQ(UiState, UI_READY);
  }
}

TEST_F(EditorTest, NameWithoutExtensionIsSavedWithSnlAppended) {
  AddFiles({"a.mid"});
  testhooks::QueueDialogFile(windowsDir + "\\mylist");
  Press(ID_SAVE);
  EXPECT_EQ(FileBytes(dir + "/mylist.snl"), ListBytes(Rows()));
  // The bare name must not be left beside the file that got the extension.
  EXPECT_FALSE(HostFileExists(dir + "/mylist"));
}

TEST_F(EditorTest, SaveThatCannotCreateTheFileShowsFileErrorAndWritesNothing) {
  AddFiles({"a.mid", "b.mid"});
  std::string held = dir + "/held.snl";
  WriteHostFile(held, ListBytes({"Z:\\old.mid"}));
  struct Case {
    const char* name;
    std::string host;
    bool holdOpen;
  };
  const Case cases[] = {
      {"folder that does not exist", dir + "/missing/list.snl", false},
      {"file another program holds open", held, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing the folder's names before and after catches both a half-made list and a temporary
    // file.
    std::vector<std::string> namesBefore = DirectoryNames(dir);
    HANDLE holder = INVALID_HANDLE_VALUE;
    if (c.holdOpen) {
      // A share mode of 0 refuses every other open until the handle is closed, so the save meets a
      // sharing violation.
      holder = CreateFileA(WindowsPath(c.host).c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, NULL);
      ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    }
    // No round expects -1, so a box that never came up fails the state check below.
    int stateDuringBox = -1;
    // The inner hook is set only once the file dialog is done. Set earlier, it could run for the
    // dialog itself and record the state at the wrong moment.
    testhooks::SetDialogEpilogue([&stateDuringBox]() {
      testhooks::SetModalInterlude([&stateDuringBox]() { stateDuringBox = UiState; });
    });
    size_t boxes = testhooks::MessageBoxesShown().size();
    Save(c.host);
    // Closed before the assertion below, which can leave the test early and would keep the file
    // held.
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    std::vector<testhooks::MessageBoxRecord> shown = testhooks::MessageBoxesShown();
    // Not exactly one more: for the held file the question about replacing also counts as a box.
    // The error comes after it, so the last record is the one to check.
    ASSERT_GT(shown.size(), boxes);
    EXPECT_EQ(shown.back().text, kErrorText);
    EXPECT_EQ(shown.back().caption, "File Error");
    EXPECT_EQ(shown.back().type, (UINT)(MB_OK | MB_ICONERROR));
    EXPECT_EQ(shown.back().owner, mainWindow);
    EXPECT_EQ(stateDuringBox, UI_DIALOG_UP);
    EXPECT_EQ(UiState, UI_READY);
    EXPECT_EQ(DirectoryNames(dir), namesBefore);
    if (c.holdOpen) {
      EXPECT_EQ(FileBytes(held), ListBytes({"Z:\\old.mid"}));
    }
    EXPECT_EQ(Items(), (std::vector<std::string>{"a.mid", "b.mid"}));
  }
}

TEST_F(EditorTest, SaveOnAFullDeviceShowsFileErrorAndKeepsTheOldList) {
  AddFiles({"a.mid", "b.mid", "c.mid"});
  std::vector<std::string> rows = Rows();
  std::string old = ListBytes({"Z:\\old\\one.mid", "Z:\\old\\two.mid"});
  // Room for nothing, for a few bytes of the first row, and for all but the final NUL. The last
  // one catches a save that overlooks a write falling short by a single byte.
  const long long spaces[] = {0, 7, (long long)ListBytes(rows).size() - 1};
  for (long long space : spaces) {
    for (int existed = 0; existed < 2; existed++) {
      SCOPED_TRACE("space " + std::to_string(space) + (existed ? ", old list" : ", new file"));
      std::string host = dir + "/list.snl";
      // A failed save leaves the old list in place, so the next new-file round has to remove it
      // first.
      if (existed)
        WriteHostFile(host, old);
      else
        unlink(host.c_str());
      std::vector<std::string> namesBefore = DirectoryNames(dir);
      size_t boxes = testhooks::MessageBoxesShown().size();
      testhooks::SetDiskSpace(space);
      Save(host);
      // The limit covers the save alone and is lifted before anything is checked or written for
      // the next round.
      testhooks::SetDiskSpace(-1);
      std::vector<testhooks::MessageBoxRecord> shown = testhooks::MessageBoxesShown();
      ASSERT_GT(shown.size(), boxes);
      EXPECT_EQ(shown.back().text, kErrorText);
      EXPECT_EQ(shown.back().caption, "File Error");
      EXPECT_EQ(DirectoryNames(dir), namesBefore) << "a temporary or new file was left";
      if (existed) {
        // The old list must survive whole even when some of the new bytes did fit, so it may not
        // be cut before the new one is complete.
        EXPECT_EQ(FileBytes(host), old);
      }
      EXPECT_EQ(Rows(), rows);
      EXPECT_EQ(UiState, UI_READY);
    }
  }
}

TEST_F(EditorTest, CancelledSaveWritesNothing) {
  AddFiles({"a.mid"});
  std::vector<std::string> namesBefore = DirectoryNames(dir);
  testhooks::QueueDialogCancel();
  Press(ID_SAVE);
  // The dialog was given no name, so any new entry in the folder would come from the editor
  // itself.
  EXPECT_EQ(DirectoryNames(dir), namesBefore);
  EXPECT_TRUE(testhooks::MessageBoxesShown().empty());
  EXPECT_EQ(UiState, UI_READY);
}

TEST_F(EditorTest, OpenShowsTheListFileDialog) {
  testhooks::QueueDialogCancel();
  Press(ID_OPEN);
  std::vector<testhooks::DialogRecord> dialogs = testhooks::DialogsShown();
  ASSERT_EQ(dialogs.size(), 1u);
  ExpectDialog(dialogs[0], kEditorOpenDialog, mainWindow);
}

TEST_F(EditorTest, OpenOfASavedListGivesItBackAndSavesTheSameBytes) {
  // Two folders, so that the rows must bring back full paths; titles alone would not tell the
  // folders apart.
  mkdir((dir + "/one").c_str(), 0777);
  mkdir((dir + "/two").c_str(), 0777);
  WriteHostFile(dir + "/one/x.mid", "");
  WriteHostFile(dir + "/one/y.mid", "");
  WriteHostFile(dir + "/two/z.mid", "");
  testhooks::QueueDialogFiles(windowsDir + "\\one", {"x.mid", "y.mid"});
  Press(ID_ADD);
  testhooks::QueueDialogFile(windowsDir + "\\two\\z.mid");
  Press(ID_ADD);
  std::vector<std::string> rows = Rows();
  std::string first = dir + "/first.snl";
  Save(first);

  OpenList({"D:\\M\\other.mid"});  // something else in between
  // The list in between replaced the rows, so what is checked next can only have come from the
  // file.
  testhooks::QueueDialogFile(WindowsPath(first));
  Press(ID_OPEN);
  EXPECT_EQ(Items(), (std::vector<std::string>{"x.mid", "y.mid", "z.mid"}));
  EXPECT_EQ(Rows(), rows);
  testhooks::ControlInfo box = ListBoxInfo();
  // OPEN leaves the first item both selected and under the caret.
  EXPECT_EQ(box.selected, 0);
  EXPECT_EQ(box.caret, 0);
  ExpectTableMatchesList();

  std::string second = dir + "/second.snl";
  Save(second);
  EXPECT_EQ(FileBytes(second), FileBytes(first));
}

TEST_F(EditorTest, OpenTakesEntriesAndTitlesByTheReadingRules) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> rows;
    std::vector<std::string> items;
  };
  std::string tooLong(600, 'x');
  std::vector<std::string> many;
  // Entries run from m0 to m519; the 512 that fit end with m511, and the last eight are dropped.
  for (int i = 0; i < 520; i++) many.push_back("Z:\\m" + std::to_string(i));
  std::vector<std::string> first512(many.begin(), many.begin() + 512);
  std::vector<std::string> titles512;
  for (const std::string& path : first512) titles512.push_back(path.substr(3));
  // "ab" and 200 double-byte characters: the item keeps 254 bytes, a whole character less.
  std::string longName = "ab";
  for (int i = 0; i < 200; i++) longName += "\x83\x8A";
  // The name has 2 + 400 = 402 bytes, so substr keeps it whole, and the path of 405 stays under
  // the entry limit. The title keeps "ab" and 126 characters, 254 bytes; a 255th would be half of
  // the next character.
  std::string longPath = "D:\\" + longName.substr(0, 500);
  // Cases with NULs inside give their length, since a string made from a plain literal would stop
  // at the first one. The six bytes 0, a, 0, 0, b, 0 hold the entries a and b.
  const Case cases[] = {
      {"zero bytes: an empty list", "", {}, {}},
      {"no backslash: the whole entry", ListBytes({"abc"}), {"abc"}, {"abc"}},
      {"path ending in a backslash: empty title", ListBytes({"D:\\M\\", "D:\\M\\a.mid"}),
       {"D:\\M\\", "D:\\M\\a.mid"}, {"", "a.mid"}},
      // \x83\x5C: its second byte ends the title scan, as every reader does it.
      {"second byte 0x5C", ListBytes({"Z:\\\x83\x5C.mid"}), {"Z:\\\x83\x5C.mid"}, {".mid"}},
      {"bytes after the last NUL form no entry",
       std::string("D:\\M\\a.mid\0D:\\M\\b", 16), {"D:\\M\\a.mid"}, {"a.mid"}},
      {"empty entries are skipped", std::string("\0a\0\0b\0", 6), {"a", "b"}, {"a", "b"}},
      {"an entry of 512 bytes or more is skipped", ListBytes({"a", tooLong, "c"}), {"a", "c"},
       {"a", "c"}},
      {"more than 512 entries: the first 512", ListBytes(many), first512, titles512},
      {"long title cut at a character boundary", ListBytes({longPath}), {longPath},
       {longName.substr(0, 254)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from two other rows, so anything OPEN fails to clear shows up, above all in
    // the case of zero bytes.
    OpenList({"D:\\M\\before1.mid", "D:\\M\\before2.mid"});
    std::string host = dir + "/case.snl";
    WriteHostFile(host, c.bytes);
    testhooks::QueueDialogFile(WindowsPath(host));
    Press(ID_OPEN);
    EXPECT_EQ(Rows(), c.rows);
    EXPECT_EQ(Items(), c.items);
    ExpectTableMatchesList();
    EXPECT_EQ(UiState, UI_READY);
    // An empty list has no first item to select.
    if (!c.items.empty()) {
      EXPECT_EQ(ListBoxInfo().selected, 0);
    }
    // Everything shown is saved again.
    std::string saved = dir + "/resaved.snl";
    Save(saved);
    // Compared with the rows and not with the bytes read: skipped entries and an unfinished tail
    // do not come back on saving.
    EXPECT_EQ(FileBytes(saved), ListBytes(c.rows));
  }
  // From the second case on, saving over resaved.snl brings up the question about replacing, so
  // boxes are expected here and only the error text is ruled out.
  for (const testhooks::MessageBoxRecord& box : testhooks::MessageBoxesShown())
    EXPECT_NE(box.text, kErrorText) << box.caption;
}

// Whatever bytes a list file holds, OPEN keeps item i and row i the same
// entry, shows each row's title, and OK saves exactly what is shown.
TEST_F(EditorTest, OpenOfAnyBytesKeepsItemsAndRowsTogether) {
  // A fixed seed gives the same bytes on every run, so a failing round can be repeated. The
  // unsigned arithmetic wraps by definition, and next() returns 0 to 32767.
  unsigned state = 12345;
  auto next = [&state]() {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7FFF;
  };
  for (int round = 0; round < 24; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string bytes;
    int length = (int)(next() % 6000);
    // At 1 every byte is a NUL; near 700 the NULs are often further apart than a row can hold.
    int nulEvery = 1 + (int)(next() % 700);  // from many empty entries to too-long ones
    for (int i = 0; i < length; i++) {
      // One pick decides the byte: first whether it is a NUL, then a backslash about one time in
      // nine, else 1 + pick % 255, which is 1 to 255. NULs thus come only from the first branch,
      // at the chosen rate.
      unsigned pick = next();
      if (pick % (unsigned)nulEvery == 0)
        bytes.push_back(0);
      else if (pick % 9 == 0)
        bytes.push_back('\\');
      else
        bytes.push_back((char)(1 + pick % 255));
    }
    std::string host = dir + "/any.snl";
    WriteHostFile(host, bytes);
    testhooks::QueueDialogFile(WindowsPath(host));
    Press(ID_OPEN);
    ExpectTableMatchesList();
    std::vector<std::string> rows = Rows();
    std::vector<std::string> items = Items();
    // The loop below indexes both by the same i, so a difference in length has to stop the test
    // here.
    ASSERT_EQ(rows.size(), items.size());
    ASSERT_LE(rows.size(), (size_t)EDITOR_ROWS);
    for (size_t i = 0; i < rows.size(); i++) {
      // Strictly less, because the row also holds its NUL.
      ASSERT_LT(rows[i].size(), (size_t)EDITOR_ROW_SIZE);
      // A search by bytes, so a 0x5C that is the second half of a double-byte character also
      // counts as a separator. With no backslash the whole row is the title.
      size_t slash = rows[i].rfind('\\');
      std::string title = slash == std::string::npos ? rows[i] : rows[i].substr(slash + 1);
      char cut[EDITOR_TITLE_SIZE];
      CopyTextCut(cut, EDITOR_TITLE_SIZE, title.c_str());
      ASSERT_EQ(items[i], std::string(cut)) << "item " << i;
    }
    std::string saved = dir + "/any-saved.snl";
    Save(saved);
    // The rows are the expected content, since entries that OPEN skipped are gone for good.
    EXPECT_EQ(FileBytes(saved), ListBytes(rows));
  }
}

TEST_F(EditorTest, CancelledOpenLeavesTheListAsItWas) {
  OpenList({"D:\\M\\a.mid", "D:\\M\\b.mid"});
  // The second item is chosen because an OPEN that went through would select the first, so a
  // changed selection gives it away.
  SelectItem(1);
  testhooks::QueueDialogCancel();
  Press(ID_OPEN);
  EXPECT_EQ(Items(), (std::vector<std::string>{"a.mid", "b.mid"}));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"D:\\M\\a.mid", "D:\\M\\b.mid"}));
  EXPECT_EQ(ListBoxInfo().selected, 1);
  EXPECT_EQ(UiState, UI_READY);
}

TEST_F(EditorTest, OpenThatCannotOpenTheFileShowsFileErrorAndChangesNothing) {
  OpenList({"D:\\M\\a.mid", "D:\\M\\b.mid"});
  std::string host = dir + "/target.snl";
  struct Case {
    const char* name;
    bool holdOpen;  // else the file vanishes after the dialog
  };
  const Case cases[] = {{"held open by another program", true}, {"gone after the dialog", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made again each round, with an entry that is not in the current list, so a wrongly loaded
    // file would be seen.
    WriteHostFile(host, ListBytes({"Z:\\new.mid"}));
    HANDLE holder = INVALID_HANDLE_VALUE;
    if (c.holdOpen) {
      holder = CreateFileA(WindowsPath(host).c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, NULL);
      ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    }
    int stateDuringBox = -1;
    bool vanish = !c.holdOpen;
    // The file is removed only after the dialog has taken its name, so the open that fails is the
    // editor's own. The hook for the box is set here too, to read UiState while the error is up.
    testhooks::SetDialogEpilogue([&stateDuringBox, vanish, host]() {
      if (vanish) unlink(host.c_str());
      testhooks::SetModalInterlude([&stateDuringBox]() { stateDuringBox = UiState; });
    });
    size_t boxes = testhooks::MessageBoxesShown().size();
    testhooks::QueueDialogFile(WindowsPath(host));
    Press(ID_OPEN);
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    std::vector<testhooks::MessageBoxRecord> shown = testhooks::MessageBoxesShown();
    // Exactly one more, as OPEN has no question about replacing.
    ASSERT_EQ(shown.size(), boxes + 1);
    EXPECT_EQ(shown.back().text, kErrorText);
    // Captions are compared exactly: this one has a small e, while a failed save shows "File
    // Error".
    EXPECT_EQ(shown.back().caption, "File error");
    EXPECT_EQ(shown.back().type, (UINT)(MB_OK | MB_ICONERROR));
    EXPECT_EQ(shown.back().owner, mainWindow);
    EXPECT_EQ(stateDuringBox, UI_DIALOG_UP);
    EXPECT_EQ(UiState, UI_READY);
    // The list must not be emptied until the new file is open, or a failure would lose the rows.
    EXPECT_EQ(Items(), (std::vector<std::string>{"a.mid", "b.mid"}));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"D:\\M\\a.mid", "D:\\M\\b.mid"}));
  }
}

}  // namespace

namespace {

// OPEN holds the list without sharing while it reads it: another program
// that would read or write it alongside, even one that shares, is refused
// until the list is closed.
TEST_F(EditorTest, OpenSharesTheFileWithNobodyWhileItReads) {
  std::string host = dir + "/shared.snl";
  WriteHostFile(host, ListBytes({"D:\\a.mid", "D:\\b.mid"}));
  std::string path = WindowsPath(host);
  testhooks::QueueDialogFile(path);
  // The press runs inside the helper, so the other program's attempt falls within OPEN's own use
  // of the file.
  SharedOpenDuring met = TrySharedOpenDuring(path, [&] { Press(ID_OPEN); });
  // Without an open to meet, the refusal checked next would prove nothing.
  EXPECT_EQ(met.opens, 1);
  EXPECT_FALSE(met.otherGotIn) << "another opener got in while OPEN had the list";
  EXPECT_EQ(Items(), (std::vector<std::string>{"a.mid", "b.mid"}));
  // A handle still open without sharing would refuse this one too, so getting it shows that OPEN
  // closed the list.
  FileHolder after;
  EXPECT_TRUE(after.Hold(path, FILE_SHARE_READ | FILE_SHARE_WRITE)) << "the list was left open";
}

}  // namespace
