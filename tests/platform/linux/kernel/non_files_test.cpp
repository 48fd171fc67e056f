// CreateFileA on names that are not regular files: every access and
// disposition returns at once, refused with the system's error (a link to
// nothing is made through by the creating opens), and leaves the name as it
// was. A call that hangs ends the test process (HangGuard).
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "tests/platform/linux/kernel/kernel_test_support.h"
#include "tests/support/non_files.h"

using kernel_test::ReadHostFile;
using kernel_test::ScratchDir;
using kernel_test::WindowsForm;

namespace {

const double kHangSeconds = 5;

struct Attempt {
  const char* name;
  DWORD access;
  DWORD disposition;
};
const Attempt kAttempts[] = {
    {"read", GENERIC_READ, OPEN_EXISTING},
    {"write", GENERIC_WRITE, OPEN_EXISTING},
    {"read+write", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING},
    {"open always", GENERIC_WRITE, OPEN_ALWAYS},
    {"create always", GENERIC_WRITE, CREATE_ALWAYS},
    {"create new", GENERIC_WRITE, CREATE_NEW},
};

// The error each kind gives for the opens of an existing name.
DWORD ExpectedError(const std::string& kind, DWORD disposition) {
  if (disposition == CREATE_NEW) return ERROR_FILE_EXISTS;  // the name is taken
  if (kind == "Directory") return ERROR_ACCESS_DENIED;
  if (kind == "DanglingLink") return ERROR_FILE_NOT_FOUND;
  return ERROR_CANT_ACCESS_FILE;  // FIFO, socket, device
}

// The name's own status (not its target's), to see that a refusal changed
// nothing.
struct NameStatus {
  bool present;
  mode_t mode;
  ino_t inode;
  bool operator==(const NameStatus& o) const {
    return present == o.present && mode == o.mode && inode == o.inode;
  }
};
NameStatus StatusOf(const std::string& hostPath) {
  struct stat info;
  if (lstat(hostPath.c_str(), &info) != 0) return {false, 0, 0};
  return {true, info.st_mode, info.st_ino};
}

// A block device this machine has, for a link to it; empty when none.
std::string SomeBlockDevice() {
  DIR* dev = opendir("/dev");
  if (dev == nullptr) return "";
  std::string found;
  while (struct dirent* entry = readdir(dev)) {
    std::string path = std::string("/dev/") + entry->d_name;
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && S_ISBLK(info.st_mode)) {
      found = path;
      break;
    }
  }
  closedir(dev);
  return found;
}

class KernelNonFiles : public ::testing::TestWithParam<NonFileKind> {
 protected:
  void SetUp() override { testhooks::ResetAll(); }
  void TearDown() override { testhooks::ResetAll(); }
  ScratchDir dir;
};

TEST_P(KernelNonFiles, EveryOpenIsRefusedAtOnceAndChangesNothing) {
  const NonFileKind& kind = GetParam();
  std::string host = dir.Host("name.snl");
  std::string why;
  if (!kind.make(host, &why)) GTEST_SKIP() << why;
  NameStatus before = StatusOf(host);
  for (const Attempt& a : kAttempts) {
    for (DWORD share : {(DWORD)0, (DWORD)(FILE_SHARE_READ | FILE_SHARE_WRITE)}) {
      std::string what = std::string(kind.name) + ", " + a.name + ", share " + std::to_string(share);
      SetLastError(0);
      auto started = std::chrono::steady_clock::now();
      HANDLE file;
      {
        HangGuard guard("CreateFileA (" + what + ")", kHangSeconds);
        file = CreateFileA(WindowsForm(host).c_str(), a.access, share, NULL, a.disposition,
                           FILE_ATTRIBUTE_NORMAL, NULL);
      }
      double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      EXPECT_LT(took, 1.0) << what;
      // Opening through a link to nothing for writing makes its target, as
      // on any system with links; the link itself stays.
      bool makesTarget = std::string(kind.name) == "DanglingLink" &&
                         (a.disposition == OPEN_ALWAYS || a.disposition == CREATE_ALWAYS);
      if (makesTarget) {
        EXPECT_NE(file, INVALID_HANDLE_VALUE) << what;
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        struct stat target;
        EXPECT_TRUE(lstat((host + ".nothing-here").c_str(), &target) == 0 && S_ISREG(target.st_mode))
            << what;
        unlink((host + ".nothing-here").c_str());
      } else {
        EXPECT_EQ(file, INVALID_HANDLE_VALUE) << what;
        EXPECT_EQ(GetLastError(), ExpectedError(kind.name, a.disposition)) << what;
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
      }
      EXPECT_TRUE(StatusOf(host) == before) << what << ": the name was changed";
    }
  }
  // Nothing is left at the far end of a link to nothing but what the
  // creating opens made and the test took away.
  EXPECT_FALSE(StatusOf(host + ".nothing-here").present);
}

INSTANTIATE_TEST_SUITE_P(Kinds, KernelNonFiles,
                         ::testing::ValuesIn(kNonFileKinds, kNonFileKinds + kNonFileKindCount),
                         [](const ::testing::TestParamInfo<NonFileKind>& info) {
                           return std::string(info.param.name);
                         });

class KernelNonFileLinks : public ::testing::Test {
 protected:
  void SetUp() override { testhooks::ResetAll(); }
  ScratchDir dir;
};

// A device is refused whatever it would do: /dev/full, whose writes would
// fail, for every access, and a block device for reading (its driver is
// never opened, so no permission is needed to be told no).
TEST_F(KernelNonFileLinks, DevicesAreRefusedForEveryAccess) {
  std::vector<std::string> devices;
  std::string why;
  if (MakeFullDeviceLink(dir.Host("full.snl"), &why)) devices.push_back(dir.Host("full.snl"));
  std::string block = SomeBlockDevice();
  if (!block.empty() && symlink(block.c_str(), dir.Host("block.mid").c_str()) == 0)
    devices.push_back(dir.Host("block.mid"));
  if (devices.empty()) GTEST_SKIP() << "no /dev/full and no block device here";
  for (const std::string& device : devices) {
    // A real disk is only ever asked to be read, whatever the layer does.
    bool disk = device == dir.Host("block.mid");
    for (const Attempt& a : kAttempts) {
      if (a.disposition == CREATE_NEW) continue;
      if (disk && (a.access != GENERIC_READ || a.disposition != OPEN_EXISTING)) continue;
      SetLastError(0);
      HANDLE file;
      {
        HangGuard guard("CreateFileA on " + device, kHangSeconds);
        file = CreateFileA(WindowsForm(device).c_str(), a.access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           NULL, a.disposition, FILE_ATTRIBUTE_NORMAL, NULL);
      }
      EXPECT_EQ(file, INVALID_HANDLE_VALUE) << device << ", " << a.name;
      EXPECT_EQ(GetLastError(), (DWORD)ERROR_CANT_ACCESS_FILE) << device << ", " << a.name;
    }
  }
}

// A link to a regular file is that file: it opens, reads, is written
// through, and the link stays a link.
TEST_F(KernelNonFileLinks, LinkToARegularFileOpensTheFile) {
  WriteHostFile(dir.Host("real.snl"), "list bytes");
  ASSERT_EQ(symlink("real.snl", dir.Host("link.snl").c_str()), 0);
  std::string link = WindowsForm(dir.Host("link.snl"));
  HANDLE file = CreateFileA(link.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileSize(file, NULL), 10u);
  char bytes[16] = {0};
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(file, bytes, sizeof bytes, &read, NULL));
  EXPECT_EQ(std::string(bytes, read), "list bytes");
  EXPECT_TRUE(CloseHandle(file));

  SetLastError(0);
  file = CreateFileA(link.c_str(), GENERIC_WRITE, 0, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, "LIST", 4, &written, NULL));
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ(ReadHostFile(dir.Host("real.snl")), "LIST bytes");
  EXPECT_TRUE(S_ISLNK(StatusOf(dir.Host("link.snl")).mode));
}

}  // namespace
