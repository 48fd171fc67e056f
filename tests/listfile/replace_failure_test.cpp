// A replacement that fails part-way, as Windows' ReplaceFile can: the
// writer's naming calls are this test's own (linked in place of the
// programs'), which do what the system does before it fails. Every case ends
// with the list's name holding the old list or the new one whole, or, when
// no name can be had, the new list kept and named.
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "listfile/list_file.h"
#include "listfile/list_name_calls.h"
#include "tests/support/scratch_files.h"
#include "tests/support/windows_path.h"

namespace {

enum class Replace { kWorks, kRefused, kGone1176, kMoved1177 };
Replace replaceDoes = Replace::kWorks;
bool moveRefused = false;
int replaceCalls = 0;
int moveCalls = 0;

}  // namespace

BOOL ReplaceListFile(const char* replaced, const char* replacement) {
  replaceCalls++;
  switch (replaceDoes) {
    case Replace::kWorks:
      return ReplaceFileA(replaced, replacement, NULL, 0, NULL, NULL);
    case Replace::kRefused:
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    case Replace::kGone1176:
      // The replaced file is gone, the replacement still under its own name.
      DeleteFileA(replaced);
      SetLastError(1176);
      return FALSE;
    case Replace::kMoved1177:
      // The replaced file is under a name of the system's choosing.
      MoveFileExA(replaced, (std::string(replaced) + ".moved").c_str(), 0);
      SetLastError(1177);
      return FALSE;
  }
  return FALSE;
}

BOOL MoveListFile(const char* from, const char* to) {
  moveCalls++;
  if (moveRefused) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH);
}

namespace {

char table[LIST_MAX_ENTRIES][LIST_PATH_SIZE];

TEST(ReplaceFailure, EveryFailureEndsWithTheOldListOrTheNewOneWhole) {
  struct Case {
    const char* name;
    Replace replace;
    bool moveRefused;
    int result;
    const char* listHolds;  // "old", "new" or "" (no file of that name)
    bool newKept;           // the new list under the name ListBackupName() tells
  };
  const Case cases[] = {
      {"replaced", Replace::kWorks, false, LIST_WRITE_OK, "new", false},
      {"plain refusal: written in place", Replace::kRefused, false, LIST_WRITE_OK, "new", false},
      {"1176: the temporary moved into place", Replace::kGone1176, false, LIST_WRITE_OK, "new",
       false},
      {"1176, the move refused: the new list kept", Replace::kGone1176, true,
       LIST_WRITE_NEW_KEPT, "", true},
      {"1177: the temporary moved into place", Replace::kMoved1177, false, LIST_WRITE_OK, "new",
       false},
      {"1177, the move refused: the new list kept", Replace::kMoved1177, true,
       LIST_WRITE_NEW_KEPT, "", true},
  };
  const std::string oldBytes("Z:\\old\\one.mid\0Z:\\old\\two.mid\0", 30);
  const std::string newBytes("Z:\\new.mid\0", 11);
  memset(table, 0, sizeof table);
  lstrcpyA(table[0], "Z:\\new.mid");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = MakeScratchDir("replace");
    ASSERT_FALSE(dir.empty());
    std::string host = dir + "/list.snl";
    WriteHostFile(host, oldBytes);
    replaceDoes = c.replace;
    moveRefused = c.moveRefused;
    replaceCalls = 0;
    EXPECT_EQ(WriteListFile(WindowsPath(host).c_str(), table), c.result);
    EXPECT_EQ(replaceCalls, 1);
    std::string bytes;
    bool there = ReadHostFile(host, &bytes);
    if (std::string(c.listHolds).empty()) {
      EXPECT_FALSE(there);
    } else {
      ASSERT_TRUE(there);
      EXPECT_EQ(bytes, std::string(c.listHolds) == "new" ? newBytes : oldBytes);
    }
    std::vector<std::string> names = DirectoryNames(dir);
    if (c.newKept) {
      std::string kept = ListBackupName();
      ASSERT_FALSE(kept.empty());
      std::string keptHost;
      for (const std::string& name : names)
        if (WindowsPath(dir + "/" + name) == kept) keptHost = dir + "/" + name;
      ASSERT_FALSE(keptHost.empty()) << kept;
      EXPECT_EQ(HostFileBytes(keptHost), newBytes);
      // A later save, long after, to the name that holds nothing now never
      // sweeps the kept list away as a dead save's leftover.
      struct timeval hourAgo[2];
      gettimeofday(&hourAgo[0], nullptr);
      hourAgo[0].tv_sec -= 3600;
      hourAgo[1] = hourAgo[0];
      ASSERT_EQ(utimes(keptHost.c_str(), hourAgo), 0);
      replaceDoes = Replace::kWorks;
      moveRefused = false;
      EXPECT_EQ(WriteListFile(WindowsPath(host).c_str(), table), LIST_WRITE_OK);
      EXPECT_EQ(HostFileBytes(host), newBytes);
      EXPECT_EQ(HostFileBytes(keptHost), newBytes);
    } else {
      EXPECT_STREQ(ListBackupName(), "");
      // Nothing of the save is left beside the list.
      for (const std::string& name : names) {
        EXPECT_TRUE(name == "list.snl" || name == "list.snl.moved") << name;
      }
    }
    // Where the system moved the old list aside, it is there whole.
    for (const std::string& name : names) {
      if (name == "list.snl.moved") {
        EXPECT_EQ(HostFileBytes(dir + "/" + name), oldBytes);
      }
    }
  }
  replaceDoes = Replace::kWorks;
  moveRefused = false;
}

}  // namespace
