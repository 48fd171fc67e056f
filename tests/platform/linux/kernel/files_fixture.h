// The fixture of the kernel's file tests: a fresh scratch folder and the
// hooks reset around each case, and the open most cases make.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/testhooks.h"
#include "tests/platform/linux/kernel/kernel_test_support.h"

namespace kernel_test {

class KernelFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    testhooks::ResetAll();
    ASSERT_FALSE(dir.host().empty());
  }
  void TearDown() override { testhooks::ResetAll(); }

  HANDLE Open(const std::string& windowsPath, DWORD access, DWORD disposition, DWORD share = 0) {
    return CreateFileA(windowsPath.c_str(), access, share, NULL, disposition,
                       FILE_ATTRIBUTE_NORMAL, NULL);
  }

  ScratchDir dir;
};

}  // namespace kernel_test
