// Faults as sonrel_list meets them, through its real window procedure: a
// list file that vanished between the dialog and OPEN, one that another
// process holds open, saves into a folder that is read-only or gone, or
// onto a device that fills up, and names that are no file (a FIFO, a
// socket, a device, a folder, links to nothing and to a FIFO). Nothing in
// the list or on disk is lost, and no command waits for ever.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "list_editor/editor_state.h"
#include "list_editor/list_editor.h"
#include "platform/testhooks.h"
#include "tests/support/editor_fixture.h"
#include "tests/system/faults/fault_support.h"

namespace {

class EditorFaultTest : public EditorTest {
 protected:
  EditorFaultTest() : EditorTest("editor-faults") {}
  void TearDown() override {
    EditorTest::TearDown();
    testhooks::SetDiskSpace(-1);
  }

  // The list a user built: three songs with long paths, so that a save has
  // real bytes to write.
  void LoadList() {
    std::string host = dir + "/start.snl";
    for (int i = 0; i < 3; i++)
      paths.push_back("Z:\\music\\" + std::string(150, (char)('a' + i)) + "\\song" +
                      std::to_string(i) + ".mid");
    WriteHostFile(host, ListBytes(paths));
    testhooks::QueueDialogFile(WindowsPath(host));
    Press(ID_OPEN);
    ASSERT_EQ(Rows(), paths);
    ASSERT_EQ(Items(), (std::vector<std::string>{"song0.mid", "song1.mid", "song2.mid"}));
  }

  void ExpectOneErrorBox(const char* caption) {
    std::vector<testhooks::MessageBoxRecord> boxes;
    for (const testhooks::MessageBoxRecord& box : testhooks::MessageBoxesShown())
      if (box.type == (UINT)(MB_OK | MB_ICONERROR)) boxes.push_back(box);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, mainWindow);
    EXPECT_STREQ(boxes[0].text.c_str(), FILE_ACCESS_ERROR);
    EXPECT_EQ(boxes[0].caption, caption);
    EXPECT_EQ(UiState, UI_READY);
  }

  std::vector<std::string> paths;
};

TEST_F(EditorFaultTest, OpenOfAListThatVanishedAfterTheDialogShowsTheBox) {
  LoadList();
  std::string host = dir + "/other.snl";
  WriteHostFile(host, ListBytes({"Z:\\x\\new.mid"}));
  testhooks::QueueDialogFile(WindowsPath(host));
  testhooks::SetDialogEpilogue([host] { ASSERT_EQ(unlink(host.c_str()), 0); });
  Press(ID_OPEN);
  ExpectOneErrorBox("File error");
  EXPECT_EQ(Rows(), paths);
  EXPECT_EQ(Items().size(), 3u);
}

TEST_F(EditorFaultTest, OpenOfAListHeldOpenElsewhereShowsTheBoxAndThenWorks) {
  LoadList();
  std::string host = dir + "/held.snl";
  WriteHostFile(host, ListBytes({"Z:\\x\\new.mid"}));
  FileHolder holder;
  ASSERT_TRUE(holder.Hold(WindowsPath(host)));
  testhooks::QueueDialogFile(WindowsPath(host));
  Press(ID_OPEN);
  ExpectOneErrorBox("File error");
  EXPECT_EQ(Rows(), paths);
  EXPECT_EQ(Items().size(), 3u);
  holder.Release();
  testhooks::QueueDialogFile(WindowsPath(host));
  Press(ID_OPEN);
  EXPECT_EQ(Rows(), std::vector<std::string>{"Z:\\x\\new.mid"});
  EXPECT_EQ(Items(), std::vector<std::string>{"new.mid"});
}

TEST_F(EditorFaultTest, SaveOverAListHeldOpenElsewhereShowsTheBoxAndKeepsIt) {
  LoadList();
  std::string host = dir + "/held.snl";
  std::string old = ListBytes({"Z:\\old\\one.mid", "Z:\\old\\two.mid"});
  WriteHostFile(host, old);
  FileHolder holder;
  ASSERT_TRUE(holder.Hold(WindowsPath(host)));
  Save(host);
  ExpectOneErrorBox("File Error");
  holder.Release();
  std::string now;
  ASSERT_TRUE(ReadHostFile(host, &now));
  EXPECT_EQ(now, old);
  EXPECT_EQ(DirectoryNames(dir), (std::vector<std::string>{"held.snl", "start.snl"}));
  EXPECT_EQ(Rows(), paths);
}

// The save's folder, a moment after the dialog answered.
struct FolderCase {
  const char* name;
  bool needsMount;  // read-only for everyone, root included
};
const FolderCase kFolderCases[] = {{"Vanished", false}, {"ReadOnly", true}};

class SaveFolderTest : public EditorFaultTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(SaveFolderTest, SaveShowsFileErrorAndWritesNothing) {
  LoadList();
  std::string folder;
  SmallFileSystem fileSystem;
  std::string old = ListBytes({"Z:\\old\\one.mid"});
  bool readOnly = std::string(GetParam().name) == "ReadOnly";
  if (readOnly) {
    if (geteuid() != 0) {
      // Without root the permission bits hold.
      folder = dir + "/locked";
      ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
      WriteHostFile(folder + "/old.snl", old);
      ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    } else {
      std::string why;
      if (!fileSystem.Mount(256, &why)) GTEST_SKIP() << why;
      folder = fileSystem.path();
      WriteHostFile(folder + "/old.snl", old);
      ASSERT_TRUE(fileSystem.RemountReadOnly());
    }
  } else {
    folder = dir + "/gone";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  }
  std::vector<std::string> before = DirectoryNames(folder);
  std::string target = folder + (readOnly ? "/old.snl" : "/new.snl");
  if (readOnly) testhooks::QueueMessageBoxAnswer(IDYES);  // overwrite old.snl
  testhooks::QueueDialogFile(WindowsPath(target));
  if (!readOnly)
    testhooks::SetDialogEpilogue([folder] { ASSERT_EQ(rmdir(folder.c_str()), 0); });
  Press(ID_SAVE);
  ExpectOneErrorBox("File Error");
  EXPECT_EQ(Rows(), paths);
  if (readOnly) {
    EXPECT_EQ(DirectoryNames(folder), before);
    std::string now;
    ASSERT_TRUE(ReadHostFile(target, &now));
    EXPECT_EQ(now, old);
    chmod(folder.c_str(), 0755);
  } else {
    EXPECT_FALSE(HostFileExists(folder));
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, SaveFolderTest, ::testing::ValuesIn(kFolderCases),
                         [](const ::testing::TestParamInfo<FolderCase>& info) {
                           return std::string(info.param.name);
                         });

// Space for this many bytes of the new list, which needs far more.
const long long kSpaceCases[] = {0, 1, 100, 470};

class FullDeviceTest : public EditorFaultTest, public ::testing::WithParamInterface<long long> {};

TEST_P(FullDeviceTest, OldListSurvivesByteForByteAndTheBoxShows) {
  LoadList();
  std::string host = dir + "/keep.snl";
  std::string old = ListBytes({"Z:\\old\\one.mid", "Z:\\old\\two.mid"});
  WriteHostFile(host, old);
  testhooks::SetDiskSpace(GetParam());
  Save(host);
  testhooks::SetDiskSpace(-1);
  ExpectOneErrorBox("File Error");
  std::string now;
  ASSERT_TRUE(ReadHostFile(host, &now));
  EXPECT_EQ(now, old);
  EXPECT_EQ(DirectoryNames(dir), (std::vector<std::string>{"keep.snl", "start.snl"}));
  EXPECT_EQ(Rows(), paths);
  // With room again the same save goes through.
  Save(host);
  ASSERT_TRUE(ReadHostFile(host, &now));
  EXPECT_EQ(now, ListBytes(paths));
}

INSTANTIATE_TEST_SUITE_P(Faults, FullDeviceTest, ::testing::ValuesIn(kSpaceCases));

// A device that really fills up: a tmpfs too small for the new list, with
// the old list and some ballast already on it.
TEST_F(EditorFaultTest, RealFullDeviceKeepsTheOldListAndShowsTheBox) {
  SmallFileSystem fileSystem;
  std::string why;
  if (!fileSystem.Mount(64, &why)) GTEST_SKIP() << why;
  // A list too big for what will be left: 300 rows of 200 bytes.
  std::string host = dir + "/big.snl";
  for (int i = 0; i < 300; i++)
    paths.push_back("Z:\\m\\" + std::string(190, (char)('a' + i % 26)) + std::to_string(i));
  WriteHostFile(host, ListBytes(paths));
  testhooks::QueueDialogFile(WindowsPath(host));
  Press(ID_OPEN);
  ASSERT_EQ(Rows().size(), 300u);

  std::string target = fileSystem.path() + "/keep.snl";
  std::string old = ListBytes({"Z:\\old\\one.mid", "Z:\\old\\two.mid"});
  WriteHostFile(target, old);
  // Ballast until the device is full but for a few kilobytes.
  FILE* ballast = fopen((fileSystem.path() + "/ballast").c_str(), "wb");
  ASSERT_NE(ballast, nullptr);
  std::string block(1024, 'x');
  long written = 0;
  while (fwrite(block.data(), 1, block.size(), ballast) == block.size() && fflush(ballast) == 0)
    written += 1024;
  fclose(ballast);
  truncate((fileSystem.path() + "/ballast").c_str(), written > 8192 ? written - 8192 : 0);
  std::vector<std::string> before = DirectoryNames(fileSystem.path());

  Save(target);
  ExpectOneErrorBox("File Error");
  std::string now;
  ASSERT_TRUE(ReadHostFile(target, &now));
  EXPECT_EQ(now, old);
  EXPECT_EQ(DirectoryNames(fileSystem.path()), before);
  EXPECT_EQ(Rows().size(), 300u);
}

// Names that are no file, for OPEN and OK: chosen in the dialog, or turned
// into after the dialog took its name. Every press returns at once; the
// list in the window and the name on disk stay as they were.
class EditorNonFileTest : public EditorFaultTest, public ::testing::WithParamInterface<NonFileKind> {
 protected:
  void PressInTime(int id, const char* command) {
    std::string what = std::string(command) + " on " + GetParam().name;
    double took = TimedCommand(what, [this, id] { Press(id); });
    EXPECT_LT(took, CommandBound()) << what;
  }
  bool IsDirectoryKind() { return std::string(GetParam().name) == "Directory"; }
  // The name's own status, not its target's.
  std::string Status(const std::string& hostPath) {
    struct stat info;
    if (lstat(hostPath.c_str(), &info) != 0) return "missing";
    return std::to_string(info.st_mode) + "/" + std::to_string(info.st_ino);
  }
  // The list is still the one loaded, and OK still saves it.
  void ExpectListKeptAndSavable() {
    EXPECT_EQ(Rows(), paths);
    EXPECT_EQ(Items(), (std::vector<std::string>{"song0.mid", "song1.mid", "song2.mid"}));
    std::string saved = dir + "/saved-after.snl";
    Save(saved);
    std::string bytes;
    ASSERT_TRUE(ReadHostFile(saved, &bytes));
    EXPECT_EQ(bytes, ListBytes(paths));
  }
};

TEST_P(EditorNonFileTest, OpenOfANameThatTurnedIntoItShowsTheBox) {
  LoadList();
  std::string host = dir + "/other.snl";
  WriteHostFile(host, ListBytes({"Z:\\x\\new.mid"}));
  testhooks::QueueDialogFile(WindowsPath(host));
  NonFileKind kind = GetParam();
  testhooks::SetDialogEpilogue([kind, host] { ReplaceWithNonFile(kind, host); });
  PressInTime(ID_OPEN, "OPEN");
  ExpectOneErrorBox("File error");
  ExpectListKeptAndSavable();
}

TEST_P(EditorNonFileTest, OpenRefusesItInTheDialog) {
  LoadList();
  std::string host = dir + "/odd.snl";
  std::string why;
  ASSERT_TRUE(GetParam().make(host, &why)) << why;
  testhooks::QueueDialogFile(WindowsPath(host));
  PressInTime(ID_OPEN, "OPEN");
  EXPECT_TRUE(testhooks::MessageBoxesShown().empty());
  EXPECT_EQ(UiState, UI_READY);
  ExpectListKeptAndSavable();
}

TEST_P(EditorNonFileTest, SaveToANameThatTurnedIntoItShowsTheBoxAndWritesNothing) {
  if (std::string(GetParam().name) == "DanglingLink")
    GTEST_SKIP() << "a save through a link to nothing makes its target: the save-targets table";
  LoadList();
  std::string host = dir + "/saved.snl";
  testhooks::QueueDialogFile(WindowsPath(host));
  NonFileKind kind = GetParam();
  std::vector<std::string> namesBefore;
  std::string statusBefore;
  testhooks::SetDialogEpilogue([&, kind, host] {
    ReplaceWithNonFile(kind, host);
    namesBefore = DirectoryNames(dir);
    statusBefore = Status(host);
  });
  PressInTime(ID_SAVE, "OK");
  ExpectOneErrorBox("File Error");
  EXPECT_EQ(Status(host), statusBefore);
  EXPECT_EQ(DirectoryNames(dir), namesBefore);
  ExpectListKeptAndSavable();
}

// OK with the name chosen in the dialog: a folder is refused there; any
// other name that is there is asked about, and the save then fails at the
// open as on a file that may not be written.
TEST_P(EditorNonFileTest, SaveToItChosenInTheDialogShowsTheBoxAndWritesNothing) {
  if (std::string(GetParam().name) == "DanglingLink")
    GTEST_SKIP() << "a save through a link to nothing makes its target: the save-targets table";
  LoadList();
  std::string host = dir + "/odd.snl";
  std::string why;
  ASSERT_TRUE(GetParam().make(host, &why)) << why;
  std::vector<std::string> namesBefore = DirectoryNames(dir);
  std::string statusBefore = Status(host);
  bool asked = HostFileExists(host) && !IsDirectoryKind();
  if (asked) testhooks::QueueMessageBoxAnswer(IDYES);
  testhooks::QueueDialogFile(WindowsPath(host));
  PressInTime(ID_SAVE, "OK");
  if (IsDirectoryKind()) {
    EXPECT_TRUE(testhooks::MessageBoxesShown().empty());
  } else {
    ExpectOneErrorBox("File Error");
  }
  EXPECT_EQ(Status(host), statusBefore);
  EXPECT_EQ(DirectoryNames(dir), namesBefore);
  ExpectListKeptAndSavable();
}

INSTANTIATE_TEST_SUITE_P(Faults, EditorNonFileTest,
                         ::testing::ValuesIn(kNonFileKinds, kNonFileKinds + kNonFileKindCount),
                         [](const ::testing::TestParamInfo<NonFileKind>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
