// OK keeps what the user's file is: saved through symbolic links (which stay
// links), with the old file's mode and owner, its hard links kept, and a path
// as long as the system allows saved as it was opened. Each case says what
// the folder holds afterwards.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>

#include "platform/linux/plat_text.h"
#include "tests/support/editor_fixture.h"

namespace {

// ファイルアクセスエラー
const char* const kErrorText =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x83\x41\x83\x4E\x83\x5A\x83\x58\x83\x47\x83\x89\x81\x5B";

std::string LinkText(const std::string& hostPath) {
  char buffer[4096];
  ssize_t length = readlink(hostPath.c_str(), buffer, sizeof buffer);
  return length < 0 ? std::string() : std::string(buffer, (size_t)length);
}

mode_t UsualMode() {
  mode_t mask = umask(022);
  umask(mask);
  return 0666 & ~mask;
}

// Nested folders under `dir` and a file name that make a Windows path of
// exactly `length` bytes; the folders are made.
std::string HostPathOfWindowsLength(const std::string& dir, size_t length) {
  std::string host = dir;
  mkdir(host.c_str(), 0777);
  while (WindowsPath(host).size() + 1 + 100 + 1 + 12 < length) {
    host += "/" + std::string(100, 'd');
    mkdir(host.c_str(), 0777);
  }
  size_t left = length - WindowsPath(host).size() - 1;  // the name after a backslash
  return host + "/" + std::string(left - 4, 'n') + ".snl";
}

struct Target {
  const char* name;
  // What the user's folder holds before the save; returns the host path that
  // the dialog answers with. `store` is a folder beside it for link targets.
  std::string (*make)(const std::string& dir, const std::string& store, const std::string& old);
  // Where the new bytes must be afterwards (host paths relative to dir).
  std::vector<std::string> written;
  // Links that must still be links with the same text: path, text.
  std::vector<std::pair<std::string, std::string>> links;
  int mode;  // of the written file afterwards; -1 the usual mode of a new file
  bool saved;
  bool windowsRules;  // file names held to MAX_PATH
  bool asRoot;        // needs the superuser (a file of another owner)
};

const std::string kOld = std::string("Z:\\old\\one.mid\0Z:\\old\\two.mid\0", 30);

std::string Plain(const std::string& dir, const std::string&, const std::string& old) {
  WriteHostFile(dir + "/list.snl", old);
  chmod((dir + "/list.snl").c_str(), 0644);
  return dir + "/list.snl";
}

std::string NewList(const std::string& dir, const std::string&, const std::string&) {
  return dir + "/list.snl";
}

std::string Link(const std::string& dir, const std::string& store, const std::string& old) {
  WriteHostFile(store + "/list.snl", old);
  chmod((store + "/list.snl").c_str(), 0644);
  symlink("store/list.snl", (dir + "/link.snl").c_str());
  return dir + "/link.snl";
}

std::string LinkToLink(const std::string& dir, const std::string& store, const std::string& old) {
  Link(dir, store, old);
  symlink("link.snl", (dir + "/outer.snl").c_str());
  return dir + "/outer.snl";
}

std::string Dangling(const std::string& dir, const std::string&, const std::string&) {
  symlink("store/list.snl", (dir + "/link.snl").c_str());
  return dir + "/link.snl";
}

std::string HardLinked(const std::string& dir, const std::string& store, const std::string& old) {
  WriteHostFile(dir + "/list.snl", old);
  chmod((dir + "/list.snl").c_str(), 0644);
  link((dir + "/list.snl").c_str(), (store + "/other.snl").c_str());
  return dir + "/list.snl";
}

std::string Mode0640(const std::string& dir, const std::string&, const std::string& old) {
  WriteHostFile(dir + "/list.snl", old);
  chmod((dir + "/list.snl").c_str(), 0640);
  return dir + "/list.snl";
}

std::string ReadOnly(const std::string& dir, const std::string&, const std::string& old) {
  WriteHostFile(dir + "/list.snl", old);
  chmod((dir + "/list.snl").c_str(), 0444);
  return dir + "/list.snl";
}

// A file the user may write that belongs to someone else.
std::string OtherOwner(const std::string& dir, const std::string&, const std::string& old) {
  WriteHostFile(dir + "/list.snl", old);
  EXPECT_EQ(chown((dir + "/list.snl").c_str(), 4321, 4322), 0);
  chmod((dir + "/list.snl").c_str(), 0664);
  return dir + "/list.snl";
}

std::string Longest(const std::string& dir, const std::string&, const std::string& old) {
  std::string host = HostPathOfWindowsLength(dir + "/long", MAX_PATH - 1);
  WriteHostFile(host, old);
  chmod(host.c_str(), 0644);
  return host;
}

const Target kTargets[] = {
    {"plain file", Plain, {"list.snl"}, {}, 0644, true, false, false},
    {"new list: the usual mode", NewList, {"list.snl"}, {}, -1, true, false, false},
    {"symbolic link: the target replaced, the link kept", Link, {"store/list.snl"},
     {{"link.snl", "store/list.snl"}}, 0644, true, false, false},
    {"link to a link: both kept", LinkToLink, {"store/list.snl"},
     {{"outer.snl", "link.snl"}, {"link.snl", "store/list.snl"}}, 0644, true, false, false},
    {"dangling link: its target made", Dangling, {"store/list.snl"},
     {{"link.snl", "store/list.snl"}}, -1, true, false, false},
    {"hard-linked file: every name sees the new list", HardLinked,
     {"list.snl", "store/other.snl"}, {}, 0644, true, false, false},
    {"mode 0640 kept", Mode0640, {"list.snl"}, {}, 0640, true, false, false},
    {"read-only file: refused", ReadOnly, {}, {}, 0444, false, false, false},
    {"another owner's file: owner, group and mode kept", OtherOwner, {"list.snl"}, {}, 0664, true,
     false, true},
    {"a path of MAX_PATH - 1 bytes on the system's rules", Longest, {}, {}, 0644, true, true,
     false},
};

// Every name under `hostDir`, folders followed, as paths relative to it.
void Walk(const std::string& hostDir, const std::string& prefix, std::vector<std::string>* out) {
  for (const std::string& name : DirectoryNames(hostDir)) {
    std::string host = hostDir + "/" + name;
    out->push_back(prefix + name);
    struct stat info;
    if (lstat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
      Walk(host, prefix + name + "/", out);
  }
}

TEST_F(EditorTest, SaveKeepsWhatTheUsersFileIs) {
  int round = 0;
  for (const Target& target : kTargets) {
    SCOPED_TRACE(target.name);
    if (target.asRoot && geteuid() != 0) continue;  // only the superuser makes another's file
    std::string folder = dir + "/case" + std::to_string(round++);
    std::string store = folder + "/store";
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(store.c_str(), 0777), 0);
    std::string answer = target.make(folder, store, kOld);
    std::vector<std::string> written = target.written;
    if (written.empty() && target.saved) written.push_back(answer.substr(folder.size() + 1));
    struct stat before;
    bool existed = stat(answer.c_str(), &before) == 0;
    std::vector<std::string> namesBefore;
    Walk(folder, "", &namesBefore);
    for (const std::string& name : written) {
      if (std::find(namesBefore.begin(), namesBefore.end(), name) == namesBefore.end())
        namesBefore.push_back(name);  // made by the save
    }
    std::sort(namesBefore.begin(), namesBefore.end());

    testhooks::SetWindowsPathLimit(target.windowsRules);
    OpenList({"Z:\\x.mid"});
    if (target.windowsRules) {
      ASSERT_EQ(WindowsPath(answer).size(), (size_t)(MAX_PATH - 1));
      // The list opens under the same rules, so it must save too.
      testhooks::QueueDialogFile(WindowsPath(answer));
      Press(ID_OPEN);
      ASSERT_EQ(ListBytes(Rows()), kOld);
    }
    AddFiles({"a.mid"});
    std::string fresh = ListBytes(Rows());
    size_t boxes = testhooks::MessageBoxesShown().size();
    Save(answer);

    std::vector<testhooks::MessageBoxRecord> shown = testhooks::MessageBoxesShown();
    bool errorShown = shown.size() > boxes && shown.back().text == kErrorText;
    EXPECT_EQ(errorShown, !target.saved);
    EXPECT_EQ(UiState, UI_READY);
    if (target.saved) {
      // What was saved through the name opens again as the list.
      OpenList({"Z:\\y.mid"});
      testhooks::QueueDialogFile(WindowsPath(answer));
      Press(ID_OPEN);
      EXPECT_EQ(ListBytes(Rows()), fresh);
    }
    testhooks::SetWindowsPathLimit(false);

    std::vector<std::string> namesAfter;
    Walk(folder, "", &namesAfter);
    std::sort(namesAfter.begin(), namesAfter.end());
    EXPECT_EQ(namesAfter, namesBefore) << "a temporary file was left, or a name lost";

    for (const auto& link : target.links) {
      struct stat info;
      ASSERT_EQ(lstat((folder + "/" + link.first).c_str(), &info), 0) << link.first;
      EXPECT_TRUE(S_ISLNK(info.st_mode)) << link.first << " is no longer a link";
      EXPECT_EQ(LinkText(folder + "/" + link.first), link.second);
    }
    if (!target.saved) {
      EXPECT_EQ(HostFileBytes(answer), kOld);
      struct stat info;
      ASSERT_EQ(stat(answer.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, (mode_t)target.mode);
    }
    for (const std::string& name : written) {
      std::string host = folder + "/" + name;
      EXPECT_EQ(HostFileBytes(host), fresh) << name;
      struct stat info;
      ASSERT_EQ(lstat(host.c_str(), &info), 0) << name;
      EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
      mode_t mode = target.mode < 0 ? UsualMode() : (mode_t)target.mode;
      EXPECT_EQ(info.st_mode & 07777, mode) << name;
      if (existed) {
        EXPECT_EQ(info.st_uid, before.st_uid) << name;
        EXPECT_EQ(info.st_gid, before.st_gid) << name;
        EXPECT_EQ(info.st_nlink, before.st_nlink) << name;
        if (info.st_nlink > 1) {
          EXPECT_EQ(info.st_ino, before.st_ino) << name << ": split from its other names";
        }
      }
    }
  }
}

// The temporary file is plainly the editor's left-over should a save die
// half-way: the list's name, a fixed suffix and random hex digits (so no
// left-over can take its name), never a name the list dialogs offer; where
// the path is as long as the system allows, a name no longer than the list's
// own.
TEST_F(EditorTest, TheTemporaryNameIsTheListsNameAndASuffixWithinMaxPath) {
  AddFiles({"a.mid"});
  struct Case {
    const char* name;
    size_t windowsLength;  // of the list's path; 0 a short one
    bool withSuffix;       // the list's name and the suffix still fit
    bool windowsRules;     // file names held to MAX_PATH
  };
  const Case cases[] = {{"short path", 0, true, true},
                        {"MAX_PATH - 21 bytes: the suffix fits", MAX_PATH - 21, true, true},
                        {"MAX_PATH - 20 bytes", MAX_PATH - 20, false, true},
                        {"MAX_PATH - 1 bytes", MAX_PATH - 1, false, true},
                        // Here a path may be longer; its save is still made whole first.
                        {"400 bytes, beyond MAX_PATH", 400, false, false}};
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = dir + "/t" + std::to_string(round++);
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    std::string host = c.windowsLength == 0 ? folder + "/list.snl"
                                            : HostPathOfWindowsLength(folder, c.windowsLength);
    WriteHostFile(host, kOld);
    std::string target = WindowsPath(host);
    std::vector<std::string> opened;
    testhooks::SetOpenInterlude([&opened](const std::string& path) { opened.push_back(path); });
    testhooks::SetWindowsPathLimit(c.windowsRules);
    Save(host);
    testhooks::SetWindowsPathLimit(false);
    testhooks::SetOpenInterlude(nullptr);
    EXPECT_EQ(HostFileBytes(host), ListBytes(Rows()));
    ASSERT_EQ(opened.size(), 2u) << "the claim on the list, then the temporary file";
    EXPECT_EQ(opened[0], target);
    std::string temporary = opened[1];
    size_t nameStart = target.rfind('\\') + 1;
    std::string listName = target.substr(nameStart);
    ASSERT_EQ(temporary.substr(0, nameStart), target.substr(0, nameStart)) << "beside the list";
    std::string temporaryName = temporary.substr(nameStart);
    EXPECT_LE(temporary.size(), std::max(target.size(), (size_t)(MAX_PATH - 1)));
    EXPECT_NE(temporaryName.substr(temporaryName.size() - 4), ".snl");
    if (c.withSuffix) {
      ASSERT_EQ(temporaryName.size(), listName.size() + 20);
      EXPECT_EQ(temporaryName.substr(0, listName.size() + 12), listName + "~sonrel-save");
      EXPECT_EQ(temporaryName.find_first_not_of("0123456789abcdef", listName.size() + 12),
                std::string::npos);
    } else {
      EXPECT_LE(temporaryName.size(), listName.size());
      EXPECT_EQ(temporaryName.substr(0, 8), listName.substr(0, 8)) << "the list's name begins it";
    }
    EXPECT_EQ(DirectoryNames(host.substr(0, host.rfind('/'))),
              std::vector<std::string>{host.substr(host.rfind('/') + 1)});
  }
}

// A hard-linked list written in place on a full device: the old bytes come
// back from the backup (every name sees them, the links stay, the backup
// goes), and the error box says the save failed.
TEST_F(EditorTest, AHardLinkedListThatCannotBeWrittenWholeKeepsItsOldBytes) {
  AddFiles({"a.mid", "b.mid", "c.mid"});
  std::string fresh = ListBytes(Rows());
  ASSERT_GT(fresh.size(), kOld.size() + 7);
  // Room for: not even the backup; the backup and 7 bytes more than the old
  // list (the new one's write fails half-way and the old bytes go back).
  const long long spaces[] = {7, (long long)kOld.size() + 7};
  for (long long space : spaces) {
    SCOPED_TRACE("space " + std::to_string(space));
    std::string host = dir + "/list.snl";
    unlink((dir + "/other.snl").c_str());
    WriteHostFile(host, kOld);
    ASSERT_EQ(link(host.c_str(), (dir + "/other.snl").c_str()), 0);
    std::vector<std::string> before = DirectoryNames(dir);
    size_t boxes = testhooks::MessageBoxesShown().size();
    testhooks::SetDiskSpace(space);
    Save(host);
    testhooks::SetDiskSpace(-1);
    std::vector<testhooks::MessageBoxRecord> shown = testhooks::MessageBoxesShown();
    ASSERT_GT(shown.size(), boxes);
    EXPECT_EQ(shown.back().text, kErrorText);
    EXPECT_EQ(shown.back().caption, "File Error");
    EXPECT_EQ(DirectoryNames(dir), before);
    EXPECT_EQ(HostFileBytes(host), kOld);
    EXPECT_EQ(HostFileBytes(dir + "/other.snl"), kOld);
    struct stat info;
    ASSERT_EQ(stat(host.c_str(), &info), 0);
    EXPECT_EQ(info.st_nlink, (nlink_t)2);
    EXPECT_EQ(UiState, UI_READY);
  }
}

// Left-overs of saves that died never block a save: a hundred of the
// numbered kind earlier saves made and one of the random kind, all an hour
// old, go with the next save of that list; one written moments ago (a save
// still running) and files that only look alike stay. The temporary is the
// owner's alone from its first moment.
TEST_F(EditorTest, LeftoversOfDeadSavesGoAndTheTemporaryIsTheOwnersAlone) {
  AddFiles({"a.mid", "b.mid"});
  std::string host = dir + "/list.snl";
  WriteHostFile(host, kOld);
  ASSERT_EQ(chmod(host.c_str(), 0640), 0);
  std::vector<std::string> stale;
  for (int i = 0; i < 100; i++) stale.push_back("list.snl~sonrel-save" + std::to_string(i));
  stale.push_back("list.snl~sonrel-save0123abcd");
  const std::vector<std::string> kept = {"list.snl~sonrel-save89abcdef", "list.snl~sonrel-savex",
                                         "list.snl~sonrel-backup0123abcd", "other.snl~sonrel-save1"};
  for (const std::string& name : stale) WriteHostFile(dir + "/" + name, "half");
  for (const std::string& name : kept) WriteHostFile(dir + "/" + name, "half");
  struct timeval hourAgo[2];
  gettimeofday(&hourAgo[0], nullptr);
  hourAgo[0].tv_sec -= 3600;
  hourAgo[1] = hourAgo[0];
  for (const std::string& name : stale) ASSERT_EQ(utimes((dir + "/" + name).c_str(), hourAgo), 0);
  for (size_t i = 1; i < kept.size(); i++)
    ASSERT_EQ(utimes((dir + "/" + kept[i]).c_str(), hourAgo), 0);
  // kept[0] is fresh: a save running in another editor.

  std::vector<mode_t> modes;
  testhooks::SetOpenInterlude([&modes](const std::string& path) {
    std::string hostPath;
    struct stat info;
    if (path.find("~sonrel-save") != std::string::npos &&
        plat_text::WindowsPathToHost(path.c_str(), &hostPath) && stat(hostPath.c_str(), &info) == 0)
      modes.push_back(info.st_mode & 07777);
  });
  Save(host);
  testhooks::SetOpenInterlude(nullptr);
  EXPECT_EQ(HostFileBytes(host), ListBytes(Rows()));
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_EQ(modes[0], 0600u) << "readable by others before the rename";
  struct stat info;
  ASSERT_EQ(stat(host.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  std::vector<std::string> expected = kept;
  for (const char* name : {"a.mid", "b.mid", "list.snl"}) expected.push_back(name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(DirectoryNames(dir), expected);
}

// A hard-linked list whose cut to length fails once: the old bytes go back
// from the backup and the backup goes. When putting them back fails too, the
// backup stays, owner-only, with the old list whole, and the log line says
// where it is.
TEST_F(EditorTest, AnInPlaceSaveThatFailsPutsTheOldBytesBackOrKeepsTheBackup) {
  AddFiles({"a.mid"});
  std::string fresh = ListBytes(Rows());
  const std::string old = ListBytes({"Z:\\old\\" + std::string(300, 'o') + ".mid"});
  ASSERT_LT(fresh.size(), old.size()) << "the new list must leave old bytes behind it";
  for (int failures = 1; failures <= 2; failures++) {
    SCOPED_TRACE(std::to_string(failures) + " failed cuts");
    std::string host = dir + "/list.snl";
    unlink((dir + "/other.snl").c_str());
    for (const std::string& name : DirectoryNames(dir))
      if (name.find("~sonrel-backup") != std::string::npos) unlink((dir + "/" + name).c_str());
    WriteHostFile(host, old);
    ASSERT_EQ(link(host.c_str(), (dir + "/other.snl").c_str()), 0);
    std::vector<std::string> before = DirectoryNames(dir);
    size_t boxes = testhooks::MessageBoxesShown().size();
    testhooks::FailNext("SetEndOfFile", failures);
    testing::internal::CaptureStderr();
    Save(host);
    std::string log = testing::internal::GetCapturedStderr();
    std::vector<testhooks::MessageBoxRecord> shown = testhooks::MessageBoxesShown();
    ASSERT_GT(shown.size(), boxes);
    EXPECT_EQ(shown.back().caption, "File Error");
    std::vector<std::string> backups;
    std::vector<std::string> notes;
    for (const std::string& name : DirectoryNames(dir)) {
      if (name.find("list.snl~sonrel-backup") != 0) continue;
      bool note = name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0;
      (note ? notes : backups).push_back(name);
    }
    if (failures == 1) {
      EXPECT_EQ(shown.back().text, kErrorText);
      EXPECT_EQ(HostFileBytes(host), old);
      EXPECT_EQ(HostFileBytes(dir + "/other.snl"), old);
      EXPECT_EQ(DirectoryNames(dir), before);
      EXPECT_EQ(log.find("kept in"), std::string::npos) << log;
    } else {
      ASSERT_EQ(backups.size(), 1u);
      std::string backup = dir + "/" + backups[0];
      EXPECT_EQ(HostFileBytes(backup), old);
      struct stat info;
      ASSERT_EQ(stat(backup.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0600u);
      EXPECT_NE(log.find("the list as it was is kept in " + WindowsPath(backup)), std::string::npos)
          << log;
      // The box and a note beside the backup say so too: the list file may
      // have changed, and where the list as it was is.
      EXPECT_EQ(shown.back().text.find(kErrorText), 0u);
      EXPECT_NE(shown.back().text.find("kept in\r\n" + WindowsPath(backup)), std::string::npos)
          << shown.back().text;
      ASSERT_EQ(notes, std::vector<std::string>{backups[0] + ".txt"});
      std::string note = HostFileBytes(dir + "/" + notes[0]);
      EXPECT_NE(note.find(WindowsPath(host)), std::string::npos) << note;
      EXPECT_NE(note.find(WindowsPath(backup)), std::string::npos) << note;
      unlink((dir + "/" + notes[0]).c_str());
      EXPECT_EQ(HostFileBytes(dir + "/other.snl"), HostFileBytes(host)) << "one file, two names";
    }
  }
}

// No thread for the save: it runs on the window thread, as well.
TEST_F(EditorTest, ASaveWithoutAThreadOfItsOwnStillSaves) {
  AddFiles({"a.mid", "b.mid"});
  std::string host = dir + "/list.snl";
  testhooks::FailNext("_beginthread");
  Save(host);
  EXPECT_EQ(HostFileBytes(host), ListBytes(Rows()));
  EXPECT_EQ(testhooks::CallCount("_beginthread"), 1);
  EXPECT_EQ(UiState, UI_READY);
}

}  // namespace
