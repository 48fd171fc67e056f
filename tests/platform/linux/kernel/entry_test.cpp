// The process entry: WinMain gets the command line and SW_SHOWDEFAULT, and
// its result is the exit code; an argument is answered with one line on
// stderr, and a display that does not open ends the program before WinMain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/linux/kernel/kernel_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_files.h"

namespace {

// The arguments are joined with single spaces and without quotes, so "beta gamma" can no longer be
// told from two arguments. The program's own path is not part of the line, and no arguments give
// an empty string, not a null pointer.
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
    // The 3 is what the probe's WinMain returns, passed through unchanged.
    EXPECT_EQ(probe.Wait(), 3);
  }
}

TEST(KernelEntry, AnArgumentIsToldOfAndADisplayThatDoesNotOpenEndsTheProgram) {
  const std::string probe = KERNEL_ENTRY_PROBE;
  // The messages begin with the last part of the program's path, so the expected texts are built
  // from it.
  const std::string name = probe.substr(probe.rfind('/') + 1);
  const std::string winMain = "cmd=[] instance=1 previous=0 show=10\n";
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::vector<std::string> settings;  // added to the environment without display or headless
    int exitCode;
    std::string output;  // stderr, then stdout
  };
  // A display problem gives exit code 1. Headless mode needs the value 1 exactly, as 0 is treated
  // like no setting at all. An argument is only reported and still reaches WinMain.
  const Case cases[] = {
      {"headless, no argument", {}, {"SONREL_HEADLESS=1"}, 3, winMain},
      {"headless, an argument", {"--help"}, {"SONREL_HEADLESS=1"}, 3,
       name + ": takes no arguments (ignored: --help); its manual is 'man " + name + "'\n" +
           "cmd=[--help] instance=1 previous=0 show=10\n"},
      {"no display at all", {}, {}, 1,
       name + ": cannot open display: neither DISPLAY nor WAYLAND_DISPLAY is set\n"},
      {"headless only with 1", {}, {"SONREL_HEADLESS=0"}, 1,
       name + ": cannot open display: neither DISPLAY nor WAYLAND_DISPLAY is set\n"},
      {"a display of no server", {}, {"DISPLAY=:4999"}, 1, name + ": cannot open display: :4999\n"},
      {"a compositor that is not there", {}, {"WAYLAND_DISPLAY=sonrel-no-compositor"}, 1,
       name + ": cannot open display: sonrel-no-compositor\n"},
  };
  std::string dir = MakeScratchDir("entry");
  ASSERT_FALSE(dir.empty());
  int run = 0;
  for (const Case& c : cases) {
    // The three variables are taken out first, so the outcome depends on the case and not on the
    // desktop or build machine that runs the test.
    std::vector<std::string> environment = EnvironmentWithout({"DISPLAY=", "WAYLAND_DISPLAY=", "SONREL_HEADLESS="});
    environment.insert(environment.end(), c.settings.begin(), c.settings.end());
    std::vector<std::string> argv = {probe};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    // Each run has its own log, so no output of an earlier case can be mistaken for this one's.
    std::string log = dir + "/run" + std::to_string(run++) + ".log";
    pid_t child = SpawnLoggedChild(argv, environment, log);
    ASSERT_GT(child, 0) << c.what;
    EXPECT_EQ(c.exitCode, WaitExit(child, 60)) << c.what;  // a bound against a hang
    // The comparison is exact: in the cases that end with 1, the absent "cmd=" line shows that
    // WinMain was not reached.
    EXPECT_EQ(c.output, HostFileBytes(log)) << c.what;
  }
}

}  // namespace
