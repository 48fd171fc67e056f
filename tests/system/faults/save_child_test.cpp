// Saves of sonrel_list in a child process (save_child): as a normal user
// where the folder or the file's owner stands in the way, and ended by
// SIGKILL before each of its file calls in turn (the kill shim). Whatever
// happens, each name of the list holds the old list or the new one whole,
// or a backup of ours holds the old one; no file of ours can be read by
// anyone the list itself does not let read it.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/system/faults/fault_support.h"
#include "tests/system/faults/save_rows.h"

namespace {

const int kOldRows = 3;
const int kNewRows = 40;

struct ChildRun {
  int exit = -1;  // exit code, 128 + signal
  long calls = -1;
};

// A folder under /tmp that any user may reach (the test data folder may
// sit below folders a dropped user cannot enter).
class OpenScratch {
 public:
  OpenScratch() {
    char pattern[] = "/tmp/sonrel-saves-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
    if (!path_.empty()) chmod(path_.c_str(), 0755);
  }
  ~OpenScratch() {
    if (!path_.empty()) RemoveTree(path_);
  }
  static void RemoveTree(const std::string& path) {
    chmod(path.c_str(), 0755);
    DIR* folder = opendir(path.c_str());
    if (folder != nullptr) {
      while (struct dirent* entry = readdir(folder)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string inner = path + "/" + name;
        struct stat info;
        if (lstat(inner.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
          RemoveTree(inner);
        else
          unlink(inner.c_str());
      }
      closedir(folder);
    }
    rmdir(path.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return names;
  while (struct dirent* entry = readdir(listing)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

mode_t ModeOf(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

void MakeFile(const std::string& path, const std::string& bytes, mode_t mode) {
  WriteHostFile(path, bytes);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// Runs one save of kNewRows rows to `target`; `killAt` > 0 preloads the
// shim to end it before that call; `user` drops to nobody.
ChildRun RunSave(const std::string& target, long killAt, bool asNobody, const std::string& tmp,
                 int rows = kNewRows, int killSignal = SIGKILL) {
  std::vector<std::string> arguments = {SAVE_CHILD, target, std::to_string(rows)};
  if (asNobody) {
    struct passwd* nobody = getpwnam("nobody");
    arguments.push_back(std::to_string(nobody ? nobody->pw_uid : 65534));
    arguments.push_back(std::to_string(nobody ? nobody->pw_gid : 65534));
  }
  std::vector<std::string> environment = EnvironmentWithout({"LD_PRELOAD=", "TMPDIR="});
  environment.push_back("TMPDIR=" + tmp);
  if (killAt > 0) {
    // A sanitizer's runtime wants to come first; the shim only passes
    // calls on, so the order does not matter here.
    std::string sanitizer = "ASAN_OPTIONS=verify_asan_link_order=0";
    for (std::string& entry : environment)
      if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
        sanitizer = entry + ":verify_asan_link_order=0";
        entry = "SONREL_UNUSED=1";
      }
    environment.push_back(sanitizer);
    environment.push_back(std::string("LD_PRELOAD=") + KILL_SHIM);
    environment.push_back("SONREL_KILL_AT=" + std::to_string(killAt));
    environment.push_back("SONREL_KILL_SIGNAL=" + std::to_string(killSignal));
    // The calls on the lists' folder and the temporary folder, both below it.
    environment.push_back("SONREL_KILL_SCOPE=" + tmp.substr(0, tmp.rfind('/') + 1));
  }
  std::string log = tmp + "/../child.log";
  unlink(log.c_str());
  ChildRun run;
  pid_t pid = SpawnLoggedChild(arguments, environment, log);
  if (pid < 0) return run;
  run.exit = ExitWithin(pid, 30);
  if (run.exit < 0) {
    kill(pid, SIGKILL);
    ExitWithin(pid, 5);
  }
  std::string output = Bytes(log);
  size_t at = output.find("calls ");
  if (at != std::string::npos) run.calls = atol(output.c_str() + at + 6);
  if (run.exit != 0 && run.exit != 3 && run.exit != 128 + killSignal) ADD_FAILURE() << "save child said:\n" << output;
  return run;
}

bool CanDropToNobody(std::string* why) {
  if (geteuid() != 0) {
    *why = "not root: cannot run the save as another user";
    return false;
  }
  if (getpwnam("nobody") == nullptr) {
    *why = "no user nobody on this machine";
    return false;
  }
  return true;
}

// ---- The save as a normal user, where the folder or the owner stands in
// the way of the replacement: written in place, with the backup.

enum class Where { UnwritableFolder, StickyFolder, ReadOnlyList, FullDeviceReplace, FullDeviceLinked };

struct UserCase {
  const char* name;
  Where where;
  int rows;    // of the new list
  bool saved;  // else the box shows and the old list stays
};

const UserCase kUserCases[] = {
    {"WritableListInUnwritableFolder", Where::UnwritableFolder, kNewRows, true},
    {"OthersWritableListInStickyFolder", Where::StickyFolder, kNewRows, true},
    {"ReadOnlyListInWritableFolder", Where::ReadOnlyList, kNewRows, false},
    // A device with no room for a second copy: a list that fits where the
    // old one was is written in place; a bigger one is refused.
    {"FullDeviceReplacedListFits", Where::FullDeviceReplace, 2, true},
    {"FullDeviceReplacedListTooBig", Where::FullDeviceReplace, kNewRows, false},
    {"FullDeviceHardLinkedListFits", Where::FullDeviceLinked, 2, true},
    {"FullDeviceHardLinkedListTooBig", Where::FullDeviceLinked, kNewRows, false},
};

class SaveAsUserTest : public ::testing::TestWithParam<UserCase> {};

// Fills the device at `folder` but for a few hundred bytes.
void FillDevice(const std::string& folder) {
  FILE* ballast = fopen((folder + "/ballast").c_str(), "wb");
  ASSERT_NE(ballast, nullptr);
  std::string block(512, 'x');
  while (fwrite(block.data(), 1, block.size(), ballast) == block.size() && fflush(ballast) == 0) {
  }
  fclose(ballast);
}

TEST_P(SaveAsUserTest, SavedInPlaceOrRefusedAndNothingLost) {
  const UserCase& c = GetParam();
  std::string why;
  if (!CanDropToNobody(&why)) GTEST_SKIP() << why;
  OpenScratch scratch;
  ASSERT_FALSE(scratch.path().empty());
  std::string tmp = scratch.path() + "/tmp";
  ASSERT_EQ(mkdir(tmp.c_str(), 01777), 0);
  chmod(tmp.c_str(), 01777);
  std::string folder = scratch.path() + "/lists";
  SmallFileSystem device;
  bool full = c.where == Where::FullDeviceReplace || c.where == Where::FullDeviceLinked;
  if (full) {
    if (!device.Mount(64, &why)) GTEST_SKIP() << why;
    folder = device.path();
  } else {
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  }
  std::string list = folder + "/list.snl";
  std::string old = SaveListBytes(c.where == Where::FullDeviceLinked ||
                                          c.where == Where::FullDeviceReplace
                                      ? 5
                                      : kOldRows);
  mode_t mode = c.where == Where::ReadOnlyList ? 0444 : 0666;
  MakeFile(list, old, mode);
  if (c.where == Where::FullDeviceLinked) {
    ASSERT_EQ(link(list.c_str(), (folder + "/x.snl").c_str()), 0);
  }
  mode_t folderMode = c.where == Where::UnwritableFolder ? 0755 : 01777;
  if (full) {
    FillDevice(folder);
    // The ballast is root's; the list's folder is nobody's to write.
    folderMode = 01777;
  }
  ASSERT_EQ(chmod(folder.c_str(), folderMode), 0);
  std::vector<std::string> before = Names(folder);

  ChildRun run = RunSave(list, 0, true, tmp, c.rows);
  EXPECT_EQ(run.exit, c.saved ? 0 : 3);
  EXPECT_EQ(Bytes(list), c.saved ? SaveListBytes(c.rows) : old);
  if (c.where == Where::FullDeviceLinked) {
    EXPECT_EQ(Bytes(folder + "/x.snl"), Bytes(list));
  }
  EXPECT_EQ(Names(folder), before) << "no temporary, no backup left";
  EXPECT_TRUE(Names(tmp).empty()) << "no backup left in the temporary folder";
  struct stat info;
  ASSERT_EQ(stat(list.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u) << "still its owner's";
  EXPECT_EQ(info.st_mode & 07777, mode);
}

INSTANTIATE_TEST_SUITE_P(SaveTargets, SaveAsUserTest, ::testing::ValuesIn(kUserCases),
                         [](const ::testing::TestParamInfo<UserCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- Killed before every file call in turn.

enum class Route { Replace, NewName, HardLinked, Leftovers, UnwritableFolder };

struct KillCase {
  const char* name;
  Route route;
  int oldRows;
  int signal;  // SIGTERM, SIGHUP: a logout's, which the save outlives or ends cleanly before
};

// The longer old lists leave bytes after the new one's end: an in-place
// save killed between its write and its cut.
const KillCase kKillCases[] = {
    {"ReplacedList", Route::Replace, kOldRows, SIGKILL},
    {"NewName", Route::NewName, kOldRows, SIGKILL},
    {"HardLinkedList", Route::HardLinked, kOldRows, SIGKILL},
    {"HardLinkedLongerList", Route::HardLinked, 2 * kNewRows, SIGKILL},
    {"ListWithLeftovers", Route::Leftovers, kOldRows, SIGKILL},
    {"UnwritableFolderAsNobody", Route::UnwritableFolder, 2 * kNewRows, SIGKILL},
    {"ReplacedListTerminated", Route::Replace, kOldRows, SIGTERM},
    {"HardLinkedLongerListTerminated", Route::HardLinked, 2 * kNewRows, SIGTERM},
    {"UnwritableFolderAsNobodyTerminated", Route::UnwritableFolder, 2 * kNewRows, SIGTERM},
    {"HardLinkedLongerListHungUp", Route::HardLinked, 2 * kNewRows, SIGHUP}};

// What a reader takes from the bytes: NULs at the end form no entries.
std::string AsRead(std::string bytes) {
  while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
  return bytes;
}

class SaveKillTest : public ::testing::TestWithParam<KillCase> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch.path().empty());
    // Rows of their own, so that the new list followed by the old one's
    // tail is neither list.
    old.clear();
    for (int row = 0; row < GetParam().oldRows; row++)
      old += SaveRow(1000 + row) + std::string(1, '\0');
    folder = scratch.path() + "/lists";
    tmp = scratch.path() + "/tmp";
    list = folder + "/list.snl";
  }

  // A fresh folder for one run.
  void Prepare() {
    OpenScratch::RemoveTree(folder);
    OpenScratch::RemoveTree(tmp);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(tmp.c_str(), 01777), 0);
    chmod(tmp.c_str(), 01777);
    Route route = GetParam().route;
    listMode = route == Route::UnwritableFolder ? 0666 : 0640;
    if (route == Route::NewName) {
      mode_t mask = umask(0);
      umask(mask);
      listMode = 0666 & ~mask;  // a new file's usual permissions
    } else {
      MakeFile(list, old, listMode);
    }
    if (route == Route::HardLinked) {
      ASSERT_EQ(link(list.c_str(), (folder + "/other.snl").c_str()), 0);
    }
    if (route == Route::Leftovers) {
      // Some of the earlier numbered kind and one of the random kind, all
      // from saves that died an hour ago (a hundred of them: the
      // save-targets table).
      for (int i = 0; i < 12; i++) {
        MakeLeftover(list + "~sonrel-save" + std::to_string(i));
      }
      MakeLeftover(list + "~sonrel-save0123abcd");
    }
    if (route != Route::UnwritableFolder) chmod(folder.c_str(), 0777);
  }

  void MakeLeftover(const std::string& path) {
    MakeFile(path, "half a li", 0600);
    struct timeval times[2];
    gettimeofday(&times[0], nullptr);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    ASSERT_EQ(utimes(path.c_str(), times), 0);
  }

  bool IsOurs(const std::string& name) {
    return name.rfind("list.snl~sonrel-", 0) == 0 || name.rfind("sonrel-backup-", 0) == 0;
  }

  // After a kill: every name reads as the old list or the new one whole; a
  // backup left holds the old one whole, and after SIGTERM or SIGHUP none is left but
  // an emptied one (the save outlived the signal).
  void ExpectNothingLost(long call) {
    SCOPED_TRACE("killed before call " + std::to_string(call));
    std::string fresh = SaveListBytes(kNewRows);
    for (const std::string& where : {folder, tmp}) {
      for (const std::string& name : Names(where)) {
        std::string path = where + "/" + name;
        if (name == "list.snl" || name == "other.snl") continue;
        EXPECT_TRUE(IsOurs(name)) << path;
        EXPECT_EQ(ModeOf(path) & ~listMode, 0u) << path << " is readable beyond the list";
        if (name.find("backup") == std::string::npos) continue;
        EXPECT_TRUE(Bytes(path) == old || Bytes(path).empty()) << path;
        if (GetParam().signal != SIGKILL) {
          EXPECT_EQ(Bytes(path), "") << path;
        }
      }
    }
    std::vector<std::string> names = {list};
    if (GetParam().route == Route::HardLinked) names.push_back(folder + "/other.snl");
    for (const std::string& name : names) {
      if (GetParam().route == Route::NewName && access(name.c_str(), F_OK) != 0) continue;
      std::string now = AsRead(Bytes(name));
      EXPECT_TRUE(now == AsRead(old) || now == AsRead(fresh))
          << name << " holds " << now.size() << " bytes, read as neither list";
    }
  }

  OpenScratch scratch;
  std::string folder, tmp, list;
  std::string old;
  mode_t listMode = 0640;
};

TEST_P(SaveKillTest, EveryCallBoundaryLeavesAWholeList) {
  bool asNobody = GetParam().route == Route::UnwritableFolder;
  std::string why;
  if (asNobody && !CanDropToNobody(&why)) GTEST_SKIP() << why;
  long call = 1;
  for (;; call++) {
    ASSERT_LT(call, 2000) << "the save never ended";
    Prepare();
    ChildRun run = RunSave(list, call, asNobody, tmp, kNewRows, GetParam().signal);
    if (run.exit == 0) {
      // The save ran to its end before call number `call`.
      EXPECT_EQ(run.calls, call - 1);
      break;
    }
    ASSERT_EQ(run.exit, 128 + GetParam().signal);
    ExpectNothingLost(call);
    if (HasFailure()) return;
  }
  ASSERT_GT(call, 3) << "the shim saw no calls";
  // The save that ran to its end: the new list, nothing else of ours.
  EXPECT_EQ(Bytes(list), SaveListBytes(kNewRows));
  std::vector<std::string> expected = {"list.snl"};
  if (GetParam().route == Route::HardLinked) expected = {"list.snl", "other.snl"};
  EXPECT_EQ(Names(folder), expected);
  EXPECT_TRUE(Names(tmp).empty());
  printf("%s: %ld file calls\n", GetParam().name, call - 1);
}

INSTANTIATE_TEST_SUITE_P(Saves, SaveKillTest, ::testing::ValuesIn(kKillCases),
                         [](const ::testing::TestParamInfo<KillCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
