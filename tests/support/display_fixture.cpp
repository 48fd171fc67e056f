// The display suites' base: the tool check and the two kinds of server.
#include "tests/support/display_fixture.h"

#include <stdio.h>
#include <stdlib.h>

#include "tests/support/child_process.h"

namespace display_fixture {
namespace {

// A server pid above 0 marks the process's display as running.
PrivateDisplay g_processDisplay;

std::vector<std::string> ServerEnvironment() { return EnvironmentWithout({"DISPLAY=", "WAYLAND_DISPLAY="}); }

}  // namespace

std::string MissingTool(const std::vector<const char*>& tools) {
  // Xvfb is looked for first, so it is the one named when several tools are missing.
  if (!OnPath("Xvfb")) return "Xvfb";
  for (const char* tool : tools) {
    if (!OnPath(tool)) return tool;
  }
  return std::string();
}

std::string StartCaseDisplay(const DisplaySettings& settings, PrivateDisplay* display) {
  return StartPrivateDisplay(settings.screen, ServerEnvironment(), settings.waitSeconds, display);
}

std::string StartProcessDisplay(const DisplaySettings& settings) {
  // Later calls change nothing: the screen and environment of the first successful call stay in
  // force.
  if (g_processDisplay.server > 0) return std::string();
  std::string failure =
      StartPrivateDisplay(settings.screen, ServerEnvironment(), settings.waitSeconds, &g_processDisplay);
  if (!failure.empty()) {
    StopPrivateDisplay(&g_processDisplay);
    return failure;
  }
  fprintf(stderr, "private Xvfb on display %s\n", g_processDisplay.name.c_str());
  setenv("DISPLAY", g_processDisplay.name.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  // Applied after DISPLAY is set, so an entry here can still override it.
  for (const std::string& item : settings.processEnvironment) {
    // Split at the first '=': "A=b=c" sets A to "b=c", "A=" sets it to an empty value, and "A"
    // alone unsets it.
    size_t equals = item.find('=');
    if (equals == std::string::npos) {
      unsetenv(item.c_str());
    } else {
      setenv(item.substr(0, equals).c_str(), item.substr(equals + 1).c_str(), 1);
    }
  }
  return std::string();
}

const PrivateDisplay& ProcessDisplay() { return g_processDisplay; }

}  // namespace display_fixture
