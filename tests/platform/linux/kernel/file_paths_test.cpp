// A program's file names as the host sees them.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/plat_text.h"
#include "platform/testhooks.h"
#include "tests/platform/linux/kernel/files_fixture.h"
#include "tests/platform/linux/kernel/kernel_test_support.h"

using kernel_test::KernelFiles;

namespace {

TEST_F(KernelFiles, Cp932FileNamesReachTheHostInUtf8) {
  // "\x83\x5C\x83\x93\x83\x8C\x83\x8B" is "sonreru" in katakana; its first
  // character's second byte is 0x5C.
  std::string windows = dir.Windows("\x83\x5C\x83\x93\x83\x8C\x83\x8B.snl");
  HANDLE file = Open(windows, GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_TRUE(HostFileExists(dir.Host("\xE3\x82\xBD\xE3\x83\xB3\xE3\x83\xAC\xE3\x83\xAB.snl")));
  std::string back;
  ASSERT_TRUE(plat_text::HostPathToWindows(dir.Host("\xE3\x82\xBD\xE3\x83\xB3\xE3\x83\xAC\xE3\x83\xAB.snl"), &back));
  EXPECT_EQ(back, windows);
  EXPECT_TRUE(DeleteFileA(windows.c_str()));
}

}  // namespace
