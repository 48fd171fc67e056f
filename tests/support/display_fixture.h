// The base of the suites that run on a private Xvfb: the tools a suite needs
// (a case is skipped when one is missing), the server started and ended
// around each case, or one server for the whole process.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/private_display.h"

// A suite's display.
struct DisplaySettings {
  const char* screen = "1280x1024x24";
  // Programs the cases need on PATH; Xvfb is always among them.
  std::vector<const char*> tools;
  // A bound on the server's start, a guard against a hang, not a timing.
  int waitSeconds = 30;
  // One server for the whole process, DISPLAY set to it and WAYLAND_DISPLAY
  // unset: for cases that open the display in this process (GTK opens it
  // once and keeps it). It ends with the process. Otherwise each case gets
  // a server of its own, for programs it starts as children.
  bool wholeProcess = false;
  // For the whole-process server: more of this process's environment,
  // NAME=value to set or NAME alone to unset, before the display is opened.
  std::vector<std::string> processEnvironment;
};

namespace display_fixture {
// The first tool of `tools` (and Xvfb) not on PATH, or empty.
std::string MissingTool(const std::vector<const char*>& tools);
// Starts the case's server; empty on success, else what went wrong.
std::string StartCaseDisplay(const DisplaySettings& settings, PrivateDisplay* display);
// Starts the process's server the first time; empty once it runs.
std::string StartProcessDisplay(const DisplaySettings& settings);
// The process's server ("" until it runs).
const PrivateDisplay& ProcessDisplay();
}  // namespace display_fixture

// Derive a suite's fixture from OnPrivateDisplay<Base> (Base: the fixture
// it would have derived from, ::testing::TestWithParam<...> for a
// parameterised one), give its settings to the constructor, call
// OnPrivateDisplay::SetUp() first (returning when DisplayReady() is false)
// and OnPrivateDisplay::TearDown() last.
template <class Base = ::testing::Test>
class OnPrivateDisplay : public Base {
 protected:
  explicit OnPrivateDisplay(DisplaySettings settings = DisplaySettings()) : displaySettings(std::move(settings)) {}

  void SetUp() override {
    Base::SetUp();
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
    std::string missing = display_fixture::MissingTool(displaySettings.tools);
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed";
    if (displaySettings.wholeProcess) {
      ASSERT_EQ(display_fixture::StartProcessDisplay(displaySettings), "") << "Xvfb did not start";
      xvfb.name = display_fixture::ProcessDisplay().name;
    } else {
      ASSERT_EQ(display_fixture::StartCaseDisplay(displaySettings, &xvfb), "") << "Xvfb did not start";
    }
    displayReady = true;
  }

  void TearDown() override {
    if (!displaySettings.wholeProcess) StopPrivateDisplay(&xvfb);
    Base::TearDown();
  }

  // Whether SetUp gave the case its display (false when it skipped or
  // failed the case).
  bool DisplayReady() const { return displayReady; }

  DisplaySettings displaySettings;
  // The display's name is xvfb.name; its server is the case's own, or (for
  // the whole-process one) not this fixture's to end.
  PrivateDisplay xvfb;

 private:
  bool displayReady = false;
};
