// The limits on files: a full disk (the tests' limit and the system's own)
// and the system's MAX_PATH.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>

#include <string>

#include "platform/testhooks.h"
#include "tests/platform/linux/kernel/files_fixture.h"
#include "tests/platform/linux/kernel/kernel_test_support.h"

using kernel_test::KernelFiles;
using kernel_test::ReadHostFile;

namespace {

TEST_F(KernelFiles, DiskSpaceLimitFailsWritesAsAFullDisk) {
  HANDLE file = Open(dir.Windows("full.snl"), GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  testhooks::SetDiskSpace(5);
  struct Step {
    const char* bytes;
    BOOL ok;
    DWORD written;
  };
  const Step steps[] = {{"abc", TRUE, 3}, {"defg", FALSE, 2}, {"h", FALSE, 0}};
  for (const Step& s : steps) {
    DWORD written = 99;
    SetLastError(0);
    EXPECT_EQ(WriteFile(file, s.bytes, (DWORD)strlen(s.bytes), &written, NULL), s.ok) << s.bytes;
    EXPECT_EQ(written, s.written) << s.bytes;
    if (!s.ok) {
      EXPECT_EQ(GetLastError(), (DWORD)ERROR_DISK_FULL) << s.bytes;
    }
  }
  testhooks::SetDiskSpace(-1);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, "ij", 2, &written, NULL));
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ(ReadHostFile(dir.Host("full.snl")), "abcdeij");

  // A reset lifts the limit.
  testhooks::SetDiskSpace(0);
  testhooks::ResetAll();
  file = Open(dir.Windows("after.snl"), GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(WriteFile(file, "ok", 2, &written, NULL));
  EXPECT_TRUE(CloseHandle(file));
}

// A write the system itself refuses for lack of room: the file size limit
// (a device is no file to open, so /dev/full cannot stand in for a full disk).
TEST_F(KernelFiles, RealWriteLimitFailsWritesAsAFullDisk) {
  HANDLE file = Open(dir.Windows("limited.snl"), GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  void (*oldSignal)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old;
  limit.rlim_cur = 4;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  DWORD first = 99, second = 99;
  BOOL firstOk = WriteFile(file, "abc", 3, &first, NULL);
  SetLastError(0);
  BOOL secondOk = WriteFile(file, "defg", 4, &second, NULL);
  DWORD error = GetLastError();
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldSignal);
  EXPECT_TRUE(firstOk);
  EXPECT_EQ(first, 3u);
  EXPECT_FALSE(secondOk);
  EXPECT_EQ(second, 1u);
  EXPECT_EQ(error, (DWORD)ERROR_DISK_FULL);
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ(ReadHostFile(dir.Host("limited.snl")), "abcd");
}

// Bytes written over a file's own take no room the disk-space limit counts,
// as on a device: only growth does.
TEST_F(KernelFiles, OverwritingTakesNoNewRoom) {
  WriteHostFile(dir.Host("f.snl"), "0123456789");
  HANDLE file = Open(dir.Windows("f.snl"), GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  testhooks::SetDiskSpace(2);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, "abcdefghij", 10, &written, NULL));
  EXPECT_TRUE(WriteFile(file, "kl", 2, &written, NULL));
  EXPECT_FALSE(WriteFile(file, "m", 1, &written, NULL));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_DISK_FULL);
  testhooks::SetDiskSpace(-1);
  CloseHandle(file);
  EXPECT_EQ(ReadHostFile(dir.Host("f.snl")), "abcdefghijkl");
}

// Held to MAX_PATH, as the system's ...A calls are: 259 bytes open, 260 do not.
TEST_F(KernelFiles, WindowsPathLimitRefusesNamesOfMaxPath) {
  std::string base = dir.Windows("");
  if (base.back() != '\\') base += "\\";
  std::string fits = base + std::string(MAX_PATH - 1 - base.size(), 'a');
  std::string over = base + std::string(MAX_PATH - base.size(), 'b');
  testhooks::SetWindowsPathLimit(true);
  HANDLE file = Open(fits, GENERIC_WRITE, CREATE_NEW);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  SetLastError(0);
  EXPECT_EQ(Open(over, GENERIC_WRITE, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILENAME_EXCED_RANGE);
  testhooks::SetWindowsPathLimit(false);
  file = Open(over, GENERIC_WRITE, CREATE_NEW);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
}

}  // namespace
