// What a replacement keeps of the replaced file, as the system's
// ReplaceFile keeps it: ACL entries, extended attributes, mode and owner;
// through ReplaceFileA and through a save of a list.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <grp.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "listfile/list_file.h"
#include "platform/win32.h"
#include "tests/platform/linux/kernel/kernel_test_support.h"

namespace {

const char kAccessAcl[] = "system.posix_acl_access";
const char kDefaultAcl[] = "system.posix_acl_default";
const char kNote[] = "user.sonrel.note";

// A POSIX ACL as the kernel stores it in its attribute: a version word and
// (tag, permissions, id) entries in the order of their tags.
struct AclEntry {
  uint16_t tag;
  uint16_t permissions;
  uint32_t id;
};
const uint16_t kUserObject = 0x01, kUser = 0x02, kGroupObject = 0x04, kMask = 0x10, kOther = 0x20;
const uint32_t kNoId = 0xFFFFFFFFu;

std::string AclValue(const std::vector<AclEntry>& entries) {
  std::string value;
  auto put = [&](uint32_t word, int bytes) {
    for (int i = 0; i < bytes; i++) value.push_back((char)((word >> (8 * i)) & 0xFF));
  };
  put(2, 4);
  for (const AclEntry& entry : entries) {
    put(entry.tag, 2);
    put(entry.permissions, 2);
    put(entry.id, 4);
  }
  return value;
}

uid_t Nobody() {
  struct passwd* entry = getpwnam("nobody");
  return entry != nullptr ? entry->pw_uid : 65534;
}

// What `setfacl -m u:nobody:r` makes of a 0640 file.
std::string NobodyMayRead() {
  return AclValue({{kUserObject, 6, kNoId}, {kUser, 4, (uint32_t)Nobody()}, {kGroupObject, 4, kNoId},
                   {kMask, 4, kNoId}, {kOther, 0, kNoId}});
}

// An attribute's value, or "(none)".
std::string Attribute(const std::string& path, const char* name) {
  char value[512];
  ssize_t size = getxattr(path.c_str(), name, value, sizeof value);
  return size < 0 ? "(none)" : std::string(value, (size_t)size);
}

// Sets an attribute; false where the file system keeps no such attribute.
bool SetAttribute(const std::string& path, const char* name, const std::string& value) {
  if (setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0) return true;
  EXPECT_TRUE(errno == ENOTSUP || errno == EOPNOTSUPP) << name << ": " << strerror(errno);
  return false;
}

// Whether user `uid` may open the file for reading, judged by the file's
// own permissions alone (reopened through /proc, so the folders on its way
// do not count). Only the superuser can ask; -1 elsewhere.
int UserMayRead(const std::string& path, uid_t uid) {
  if (geteuid() != 0) return -1;
  // Everything but the calls themselves is made before the fork.
  int handle = open(path.c_str(), O_PATH | O_CLOEXEC);
  if (handle < 0) return -2;
  const std::string reopened = "/proc/self/fd/" + std::to_string(handle);
  struct passwd* entry = getpwuid(uid);
  gid_t gid = entry != nullptr ? entry->pw_gid : (gid_t)uid;
  pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, NULL) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(2);
    _exit(open(reopened.c_str(), O_RDONLY) >= 0 ? 0 : 1);
  }
  close(handle);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 2)
    return -2;
  return WEXITSTATUS(status) == 0 ? 1 : 0;
}

class ReplaceKeeps : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.host().empty());
    // The data folder is on the build's disk; a file system that keeps no
    // ACLs or user attributes has nothing for these cases to keep.
    std::string probe = dir.Host("probe");
    WriteHostFile(probe, "x");
    ASSERT_EQ(chmod(probe.c_str(), 0640), 0);
    if (!SetAttribute(probe, kNote, "x") || !SetAttribute(probe, kAccessAcl, NobodyMayRead()))
      GTEST_SKIP() << "the test folder's file system keeps no user attributes or ACLs";
    unlink(probe.c_str());
  }

  // The old list: 0640, the ACL entry for nobody and a user attribute.
  void MakeOldList(const std::string& path) {
    WriteHostFile(path, "old list");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(SetAttribute(path, kAccessAcl, NobodyMayRead()));
    ASSERT_TRUE(SetAttribute(path, kNote, "kept"));
  }

  void ExpectKept(const std::string& path, const std::string& bytes) {
    EXPECT_EQ(HostFileBytes(path), bytes);
    EXPECT_EQ(Attribute(path, kAccessAcl), NobodyMayRead());
    EXPECT_EQ(Attribute(path, kNote), "kept");
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, (mode_t)0640);
    int mayRead = UserMayRead(path, Nobody());
    if (mayRead != -1) {
      EXPECT_EQ(mayRead, 1) << "nobody can no longer read the list";
    }
  }

  kernel_test::ScratchDir dir;
};

TEST_F(ReplaceKeeps, TheCheckOfAUsersReadMeansIt) {
  // Without the entry nobody may not read a 0640 list of another user.
  WriteHostFile(dir.Host("plain.snl"), "x");
  ASSERT_EQ(chmod(dir.Host("plain.snl").c_str(), 0640), 0);
  int mayRead = UserMayRead(dir.Host("plain.snl"), Nobody());
  if (mayRead == -1) GTEST_SKIP() << "only the superuser can read as another user";
  EXPECT_EQ(mayRead, 0);
  ASSERT_TRUE(SetAttribute(dir.Host("plain.snl"), kAccessAcl, NobodyMayRead()));
  EXPECT_EQ(UserMayRead(dir.Host("plain.snl"), Nobody()), 1);
}

TEST_F(ReplaceKeeps, ReplaceFileKeepsTheAclAndTheAttributes) {
  struct Case {
    const char* what;
    bool replacementHasNote;  // the replacement has an attribute of that name itself
    bool privileged;          // a trusted.* attribute too, which only the superuser sets
  };
  const Case cases[] = {
      {"an ACL entry and a user attribute", false, false},
      {"the replacement's own attribute of that name stays", true, false},
      {"an attribute only the superuser may set", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.privileged && geteuid() != 0) continue;  // no such attribute can be there
    std::string list = dir.Host("list.snl"), fresh = dir.Host("new.tmp");
    MakeOldList(list);
    if (c.privileged) {
      ASSERT_EQ(setxattr(list.c_str(), "trusted.sonrel", "t", 1, 0), 0);
    }
    WriteHostFile(fresh, "new list");
    ASSERT_EQ(chmod(fresh.c_str(), 0600), 0);
    if (c.replacementHasNote) {
      ASSERT_TRUE(SetAttribute(fresh, kNote, "its own"));
    }
    ASSERT_TRUE(ReplaceFileA(dir.Windows("list.snl").c_str(), dir.Windows("new.tmp").c_str(), NULL, 0,
                             NULL, NULL));
    EXPECT_FALSE(HostFileExists(fresh));
    if (c.replacementHasNote) {
      EXPECT_EQ(Attribute(list, kNote), "its own");
      EXPECT_EQ(Attribute(list, kAccessAcl), NobodyMayRead());
    } else {
      ExpectKept(list, "new list");
    }
    if (c.privileged) {
      EXPECT_EQ(Attribute(list, "trusted.sonrel"), "t");
    }
    unlink(list.c_str());
  }
}

// A list without an ACL in a folder whose default ACL gives new files one:
// the replacement keeps the list's mode alone, not what it got there.
TEST_F(ReplaceKeeps, NoAclStaysNoAcl) {
  ASSERT_EQ(mkdir(dir.Host("shared").c_str(), 0755), 0);
  std::string list = dir.Host("shared/list.snl"), fresh = dir.Host("shared/new.tmp");
  WriteHostFile(list, "old list");
  ASSERT_EQ(chmod(list.c_str(), 0644), 0);
  const std::string folderDefault =
      AclValue({{kUserObject, 7, kNoId}, {kUser, 5, (uint32_t)Nobody()}, {kGroupObject, 5, kNoId},
                {kMask, 5, kNoId}, {kOther, 0, kNoId}});
  ASSERT_TRUE(SetAttribute(dir.Host("shared"), kDefaultAcl, folderDefault));
  WriteHostFile(fresh, "new list");
  ASSERT_NE(Attribute(fresh, kAccessAcl), "(none)");
  ASSERT_TRUE(ReplaceFileA(dir.Windows("shared\\list.snl").c_str(), dir.Windows("shared\\new.tmp").c_str(),
                           NULL, 0, NULL, NULL));
  EXPECT_EQ(HostFileBytes(list), "new list");
  EXPECT_EQ(Attribute(list, kAccessAcl), "(none)");
  struct stat info;
  ASSERT_EQ(stat(list.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, (mode_t)0644);
}

TEST_F(ReplaceKeeps, ASaveKeepsTheAclAndTheAttributes) {
  static char rows[LIST_MAX_ENTRIES][LIST_PATH_SIZE];
  std::string list = dir.Host("list.snl");
  MakeOldList(list);
  for (int save = 0; save < 2; save++) {
    SCOPED_TRACE(save);
    memset(rows, 0, sizeof rows);
    std::string song = "Z:\\songs\\" + std::to_string(save) + ".mid";
    memcpy(rows[0], song.c_str(), song.size() + 1);
    ASSERT_EQ(WriteListFile(dir.Windows("list.snl").c_str(), rows), LIST_WRITE_OK);
    ExpectKept(list, song + std::string(1, '\0'));
  }
}

}  // namespace
