// WriteListFile: the bytes of the list, and a save that never fails silently
// and never loses the list that was on disk before.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "listfile/list_file.h"
#include "platform/linux/plat_text.h"
#include "platform/testhooks.h"
#include "tests/support/scratch_files.h"
#include "tests/support/windows_path.h"

namespace {

// One row holds a path and its closing NUL; with LIST_PATH_SIZE at 512, as the full-table case
// below implies, the longest path is 511 bytes.
typedef char Row[LIST_PATH_SIZE];
Row table[LIST_MAX_ENTRIES];

// Clears the whole table first, so rows of an earlier case cannot follow the new ones and the row
// after the last is empty, which ends the list. A path longer than LIST_PATH_SIZE - 1 bytes is cut
// there to keep its NUL, and rows past LIST_MAX_ENTRIES are dropped.
void FillTable(const std::vector<std::string>& rows) {
  memset(table, 0, sizeof table);
  for (size_t i = 0; i < rows.size() && i < LIST_MAX_ENTRIES; i++)
    memcpy(table[i], rows[i].data(), std::min(rows[i].size(), (size_t)LIST_PATH_SIZE - 1));
}

// Builds the file image a save should give: each path with one NUL, and no extra terminator after
// the last. No paths give zero bytes.
std::string Bytes(const std::vector<std::string>& paths) {
  std::string bytes;
  for (const std::string& path : paths) bytes += path + std::string(1, '\0');
  return bytes;
}

// The hooks are reset on both sides of a test, so a disk limit still set when an ASSERT leaves a
// test early does not reach the next one. Each test gets a folder from MakeScratchDir, which lets
// it compare the complete directory listing.
class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testhooks::ResetAll();
    dir = MakeScratchDir("writer");
  }
  void TearDown() override { testhooks::ResetAll(); }
  std::string dir;
};

struct RowsCase {
  const char* name;
  std::vector<std::string> rows;
  std::string expected;
};

std::vector<RowsCase> RowsCases() {
  std::vector<RowsCase> cases;
  cases.push_back({"empty table: zero bytes", {}, ""});
  // The length is given because a plain literal would stop at the first NUL: two paths of 10
  // bytes, each with its NUL, make 22.
  cases.push_back({"two entries back to back",
                   {"D:\\M\\a.mid", "D:\\M\\b.mid"},
                   std::string("D:\\M\\a.mid\0D:\\M\\b.mid\0", 22)});
  // "c" sits behind the empty row and must not reach the file, so only "a" and its NUL are
  // expected.
  cases.push_back({"first empty row ends the list", {"a", "", "c"}, std::string("a\0", 2)});
  // \x83\x5C is a double-byte character whose second byte is a backslash.
  cases.push_back({"code page 932 bytes unchanged",
                   {"Z:\\\x83\x5C\\\x83\x8A.mid"},
                   std::string("Z:\\\x83\x5C\\\x83\x8A.mid\0", 13)});
  // A full table has no empty row to end it, so the writer has to stop at the row count. Three
  // digits make the rows differ while keeping them equally long.
  std::vector<std::string> full;
  for (int i = 0; i < LIST_MAX_ENTRIES; i++) {
    char number[8];
    snprintf(number, sizeof number, "%03d", i);
    full.push_back(std::string(LIST_PATH_SIZE - 4, 'p') + number);  // 511 bytes each
  }
  cases.push_back({"512 rows of 511 bytes", full, Bytes(full)});
  return cases;
}

TEST_F(WriterTest, WritesEveryRowUpToTheFirstEmptyOneWithItsNul) {
  for (const RowsCase& c : RowsCases()) {
    for (int existed = 0; existed < 2; existed++) {
      SCOPED_TRACE(std::string(c.name) + (existed ? ", over a longer file" : ", new file"));
      std::string host = dir + "/list.snl";
      // 300000 bytes is more than the largest case, 512 * 512 = 262144, so any tail of the old
      // file left behind would show in the comparison.
      if (existed)
        WriteHostFile(host, std::string(300000, 'x'));
      else
        unlink(host.c_str());
      FillTable(c.rows);
      EXPECT_EQ(WriteListFile(WindowsPath(host).c_str(), table), LIST_WRITE_OK);
      std::string written;
      ASSERT_TRUE(ReadHostFile(host, &written));
      // Compared inside EXPECT_TRUE, a mismatch prints two sizes instead of up to 262144 bytes.
      EXPECT_TRUE(written == c.expected) << "wrote " << written.size() << " bytes, expected "
                                         << c.expected.size();
      EXPECT_EQ(DirectoryNames(dir), std::vector<std::string>{"list.snl"});
    }
  }
}

TEST_F(WriterTest, TargetThatCannotBeClaimedIsLeftAsItWas) {
  struct Case {
    const char* name;
    std::string path;  // host path of the target
    bool heldOpen;
    bool readOnly;
  };
  std::vector<Case> cases = {
      {"folder that does not exist", dir + "/missing/list.snl", false, false},
      {"a folder, not a file", dir + "/folder", false, false},
      {"held open by another program", dir + "/held.snl", true, false},
      {"read-only file", dir + "/readonly.snl", false, true},
  };
  mkdir((dir + "/folder").c_str(), 0777);
  WriteHostFile(dir + "/held.snl", std::string("old\0", 4));
  WriteHostFile(dir + "/readonly.snl", std::string("old\0", 4));
  chmod((dir + "/readonly.snl").c_str(), 0444);
  // Taken once the fixtures exist, so a temporary file left by any case below changes the listing.
  std::vector<std::string> before = DirectoryNames(dir);
  FillTable({"Z:\\new.mid"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE holder = INVALID_HANDLE_VALUE;
    if (c.heldOpen) {
      // Share mode 0 refuses other opens for as long as this handle lives, which is what makes the
      // target count as held.
      holder = CreateFileA(WindowsPath(c.path).c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, NULL);
      ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    }
    EXPECT_EQ(WriteListFile(WindowsPath(c.path).c_str(), table), LIST_WRITE_CANNOT_CREATE);
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    EXPECT_EQ(DirectoryNames(dir), before);
    std::string bytes;
    // Only these two targets have old bytes to compare; for the missing folder and the folder
    // target the listing is the check.
    if (c.heldOpen || c.readOnly) {
      ASSERT_TRUE(ReadHostFile(c.path, &bytes));
      EXPECT_EQ(bytes, std::string("old\0", 4));
    }
  }
}

TEST_F(WriterTest, FullDeviceKeepsTheOldListAndLeavesNoTemporaryFile) {
  std::string host = dir + "/list.snl";
  std::string old = Bytes({"Z:\\old\\one.mid", "Z:\\old\\two.mid"});
  FillTable({"D:\\M\\a.mid", "D:\\M\\b.mid"});  // 22 bytes
  // Room for nothing, for one byte, for exactly the first entry with its NUL (11), for one byte of
  // the second, and for everything but the last NUL.
  const long long spaces[] = {0, 1, 11, 12, 21};
  for (long long space : spaces) {
    for (int existed = 0; existed < 2; existed++) {
      SCOPED_TRACE("space " + std::to_string(space) + (existed ? ", old list" : ", no old file"));
      if (existed)
        WriteHostFile(host, old);
      else
        unlink(host.c_str());
      // The limit spans only the save, after the old list has been written.
      testhooks::SetDiskSpace(space);
      EXPECT_EQ(WriteListFile(WindowsPath(host).c_str(), table), LIST_WRITE_FAILED);
      testhooks::SetDiskSpace(-1);
      std::string bytes;
      if (existed) {
        ASSERT_TRUE(ReadHostFile(host, &bytes));
        EXPECT_EQ(bytes, old);
        EXPECT_EQ(DirectoryNames(dir), std::vector<std::string>{"list.snl"});
      } else {
        EXPECT_FALSE(ReadHostFile(host, &bytes)) << "a failed save left a file behind";
        EXPECT_TRUE(DirectoryNames(dir).empty());
      }
    }
  }
  // Exactly enough room is enough.
  WriteHostFile(host, old);
  testhooks::SetDiskSpace(22);
  EXPECT_EQ(WriteListFile(WindowsPath(host).c_str(), table), LIST_WRITE_OK);
  testhooks::SetDiskSpace(-1);
  std::string bytes;
  ASSERT_TRUE(ReadHostFile(host, &bytes));
  EXPECT_EQ(bytes, Bytes({"D:\\M\\a.mid", "D:\\M\\b.mid"}));
}

// These names begin like the temporaries in the sweep test below but end in one digit where those
// have eight.
TEST_F(WriterTest, UserFilesNamedLikeTheTemporaryFileAreNeverTouched) {
  std::string host = dir + "/list.snl";
  std::vector<std::string> mine = {"list.snl~sonrel-save0", "list.snl~sonrel-save1"};
  for (const std::string& name : mine) WriteHostFile(dir + "/" + name, "user's own " + name);
  FillTable({"Z:\\a.mid"});
  EXPECT_EQ(WriteListFile(WindowsPath(host).c_str(), table), LIST_WRITE_OK);
  for (const std::string& name : mine) {
    std::string bytes;
    ASSERT_TRUE(ReadHostFile(dir + "/" + name, &bytes));
    EXPECT_EQ(bytes, "user's own " + name);
  }
  std::string bytes;
  ASSERT_TRUE(ReadHostFile(host, &bytes));
  EXPECT_EQ(bytes, std::string("Z:\\a.mid\0", 9));
  EXPECT_EQ(DirectoryNames(dir),
            (std::vector<std::string>{"list.snl", mine[0], mine[1]}));
}

TEST_F(WriterTest, WrittenListReadsBackEntryForEntry) {
  // The titles cover a path with a folder, one without any (the title is the whole path), one
  // ending in a backslash (the title is empty) and a folder whose double-byte name ends in 0x5C.
  std::vector<std::string> rows = {"D:\\M\\a.mid", "abc", "D:\\M\\", "Z:\\\x83\x5C\\x.mid"};
  FillTable(rows);
  std::string host = dir + "/round.snl";
  ASSERT_EQ(WriteListFile(WindowsPath(host).c_str(), table), LIST_WRITE_OK);
  HANDLE file = CreateFileA(WindowsPath(host).c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  struct Read {
    std::vector<std::string> paths, titles;
  } read;
  // The callback captures nothing, so its results travel through the context pointer. titleStart
  // is an offset into path: for "D:\M\" it is 5, the closing NUL. Returning 0 lets the reading go
  // on to the next entry.
  ReadListFile(file,
               [](void* context, const char* path, int length, int titleStart) {
                 Read* r = (Read*)context;
                 r->paths.push_back(std::string(path, length));
                 r->titles.push_back(std::string(path + titleStart));
                 return 0;
               },
               &read);
  CloseHandle(file);
  EXPECT_EQ(read.paths, rows);
  EXPECT_EQ(read.titles, (std::vector<std::string>{"a.mid", "abc", "", "x.mid"}));
}

// Sets access and modification time back 3600 seconds. A failed ASSERT here returns from this
// helper only; the calling test carries on.
void MakeHourOld(const std::string& hostPath) {
  struct timeval hourAgo[2];
  gettimeofday(&hourAgo[0], nullptr);
  hourAgo[0].tv_sec -= 3600;
  hourAgo[1] = hourAgo[0];
  ASSERT_EQ(utimes(hostPath.c_str(), hourAgo), 0);
}

// The leftovers a save sweeps from the list's folder, in both forms of name:
// the list's name and a suffix, and near MAX_PATH the name cut short with
// "~" and hex digits (lower case for a temporary, upper case for a backup).
// Temporaries of dead saves go; a backup goes once it holds nothing the list
// lacks: emptied by a save that completed, or the list the file holds
// (NULs at its end counting as none); any other backup stays, as do files
// that only look alike.
TEST_F(WriterTest, LeftoversGoInBothFormsAndBackupsOnlyOnceTheyHoldNothingTheListLacks) {
  const std::string old = Bytes({"Z:\\old\\one.mid", "Z:\\old\\two.mid"});
  struct Form {
    const char* name;
    size_t windowsLength;  // of the list's path; 0 a short path
  };
  const Form forms[] = {{"long names", 0}, {"names cut short near MAX_PATH", 250}};
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    std::string folder = MakeScratchDir("sweep");
    std::string listName = "list.snl";
    if (form.windowsLength != 0) {
      // Adds folders of 100 characters while a further one still leaves at least 12 for the list's
      // name. From a folder path of 40, one is added (141), the next would need 255, and the name
      // takes the remaining 108 characters.
      while (WindowsPath(folder).size() + 1 + 100 + 1 + 12 < form.windowsLength) {
        folder += "/" + std::string(100, 'd');
        ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
      }
      listName = std::string(form.windowsLength - WindowsPath(folder).size() - 1 - 4, 'n') + ".snl";
      ASSERT_EQ(WindowsPath(folder + "/" + listName).size(), form.windowsLength);
    }
    // The cut form drops five characters and adds five, so a side name is as long as the list's
    // own and its path stays at 250.
    bool cut = form.windowsLength != 0;
    // Side names: the cut keeps all but the "~" and four digits.
    std::string stem = cut ? listName.substr(0, listName.size() - 5) + "~" : listName;
    // In the cut form only the case of the hex digits tells this temporary from the backup on the
    // next line.
    std::string temporary = cut ? stem + "0a1b" : stem + "~sonrel-save0a1b2c3d";
    std::string backup = cut ? stem + "0A1B" : stem + "~sonrel-backup0a1b2c3d";
    std::string otherBackup = cut ? stem + "2C3D" : stem + "~sonrel-backup2c3d4e5f";
    std::string emptyBackup = cut ? stem + "4E5F" : stem + "~sonrel-backup4e5f6a7b";
    std::string paddedBackup = cut ? stem + "6A7B" : stem + "~sonrel-backup6a7b8c9d";
    // Just misses both patterns: "g" is no hex digit, and the long form has four digits instead of
    // eight.
    std::string lookalike = cut ? stem + "0a1g" : stem + "~sonrel-backup0a1b";
    std::string list = folder + "/" + listName;
    WriteHostFile(list, old);
    WriteHostFile(folder + "/" + temporary, "half a li");
    // Equal to the list as it stands before the save, not to the new one, so the sweep has to
    // judge it by the old contents.
    WriteHostFile(folder + "/" + backup, old);
    WriteHostFile(folder + "/" + otherBackup, Bytes({"Z:\\older.mid"}));
    WriteHostFile(folder + "/" + emptyBackup, "");
    WriteHostFile(folder + "/" + paddedBackup, old + std::string(40, '\0'));
    WriteHostFile(folder + "/" + lookalike, "user's own");
    // This note is missing from the expected listing: it goes together with its backup, although
    // it is not made old.
    WriteHostFile(folder + "/" + backup + ".txt", "the note beside it");
    // The backup and the lookalike that must stay are aged too, so their survival cannot be put
    // down to being recent.
    for (const std::string& name : {temporary, backup, otherBackup, emptyBackup, paddedBackup,
                                    lookalike})
      MakeHourOld(folder + "/" + name);
    FillTable({"Z:\\new.mid"});
    EXPECT_EQ(WriteListFile(WindowsPath(list).c_str(), table), LIST_WRITE_OK);
    EXPECT_EQ(HostFileBytes(list), Bytes({"Z:\\new.mid"}));
    std::vector<std::string> expected = {listName, otherBackup, lookalike};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(DirectoryNames(folder), expected);
    EXPECT_EQ(HostFileBytes(folder + "/" + otherBackup), Bytes({"Z:\\older.mid"}));
  }
}

}  // namespace
