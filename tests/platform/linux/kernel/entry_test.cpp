// The process entry: WinMain gets the command line and SW_SHOWDEFAULT, and
// its result is the exit code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/linux/kernel/kernel_test_support.h"

namespace {

TEST(KernelEntry, WinMainGetsTheArgumentsAndGivesTheExitCode) {
  struct Case {
    std::vector<std::string> arguments;
    std::string commandLine;
  };
  const Case cases[] = {
      {{}, ""},
      {{"one"}, "one"},
      {{"alpha", "beta gamma", "Z:\\a.snl"}, "alpha beta gamma Z:\\a.snl"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {KERNEL_ENTRY_PROBE};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    kernel_test::Child probe(argv);
    ASSERT_TRUE(probe.started());
    EXPECT_EQ(probe.ReadAll(),
              "cmd=[" + c.commandLine + "] instance=1 previous=0 show=10\n");
    EXPECT_EQ(probe.Wait(), 3);
  }
}

}  // namespace
