/*
 * Converts through plat_text; a failed mapping fails the test without stopping it.
 */
#include "tests/support/windows_path.h"

#include <gtest/gtest.h>

#include "platform/linux/plat_text.h"

std::string WindowsPath(const std::string& hostPath) {
  std::string windows;
  EXPECT_TRUE(plat_text::HostPathToWindows(hostPath, &windows)) << hostPath;
  return windows;
}
