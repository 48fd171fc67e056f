// A private desktop session for screen readers: the case's Xvfb, a
// private session bus with the AT-SPI registry on it (at-spi2-core's bus
// launcher), a short runtime folder for the sockets, and one program of the
// table on it, its window given the keyboard as on a desktop.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/desktop/desktop_programs.h"
#include "tests/support/child_process.h"
#include "tests/support/display_fixture.h"
#include "tests/support/scratch_files.h"
#include "tests/support/x_close.h"
#include "tests/support/x_window.h"

namespace reader_session {

const int kWaitSeconds = 60;  // a bound against a hung run, not a speed check
const char kBusLauncher[] = "/usr/libexec/at-spi-bus-launcher";
const char kPython[] = "/usr/bin/python3";  // Debian's, which has pyatspi

inline std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
    parts.push_back(text.substr(start, at - start));
  parts.push_back(text.substr(start));
  return parts;
}

inline DisplaySettings ReaderDisplaySettings(std::vector<const char*> tools = {"xdotool", "dbus-daemon"}) {
  DisplaySettings settings;
  settings.tools = tools;
  settings.waitSeconds = kWaitSeconds;
  return settings;
}

class ScreenReaderTest : public OnPrivateDisplay<> {
 protected:
  explicit ScreenReaderTest(const DisplaySettings& settings = ReaderDisplaySettings()) : OnPrivateDisplay(settings) {}

  void SetUp() override {
    OnPrivateDisplay::SetUp();
    if (!DisplayReady()) return;
    if (access(kBusLauncher, X_OK) != 0) GTEST_SKIP() << "at-spi2-core is not installed";
    if (system("/usr/bin/python3 -c 'import pyatspi' 2>/dev/null") != 0) GTEST_SKIP() << "pyatspi is not installed";
    dir = MakeScratchDir("reader");
    ASSERT_FALSE(dir.empty());
    mkdir((dir + "/home").c_str(), 0700);
    // The runtime folder holds the sockets, the bridge's own among them: a
    // short path, as a socket's name has room for 107 bytes only.
    run = MakeShortScratchDir("rd");
    ASSERT_FALSE(run.empty());
    chmod(run.c_str(), 0700);
    std::string socket = run + "/bus";
    bus = SpawnLoggedChild({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket},
                           Environment({}), dir + "/dbus.log", true);
    ASSERT_GT(bus, 0);
    for (double until = Now() + kWaitSeconds; !HostFileExists(socket) && Now() < until;) SleepMs(20);
    ASSERT_TRUE(HostFileExists(socket)) << HostFileBytes(dir + "/dbus.log");
    // The accessibility bus and, through it, the registry.
    launcher = SpawnLoggedChild({kBusLauncher, "--launch-immediately"}, Environment({}), dir + "/atspi.log", true);
    ASSERT_GT(launcher, 0);
  }

  void TearDown() override {
    if (program > 0) {
      kill(program, SIGKILL);
      ExitWithin(program, 10);
    }
    for (pid_t* server : {&launcher, &bus})
      if (*server > 0) {
        kill(*server, SIGTERM);
        if (ExitWithin(*server, 10) < 0) {
          kill(*server, SIGKILL);
          ExitWithin(*server, 10);
        }
        *server = -1;
      }
    if (!run.empty()) RemoveScratchTree(run);
    OnPrivateDisplay::TearDown();
  }

  // What every child gets: the private display, bus, home and runtime
  // folder, none of the desktop's settings; `extra` after.
  std::vector<std::string> Environment(const std::vector<std::string>& extra) {
    std::vector<std::string> environment =
        EnvironmentWithout({"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=", "HOME=", "GDK_", "GTK_",
                            "NO_AT_BRIDGE=", "AT_SPI_", "SONREL_", "DBUS_SESSION_BUS_ADDRESS="});
    for (const std::string& item :
         std::vector<std::string>{"DISPLAY=" + xvfb.name, "GDK_BACKEND=x11", "HOME=" + dir + "/home", "XDG_RUNTIME_DIR=" + run,
          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + run + "/bus", std::string("GSETTINGS_BACKEND=memory")})
      environment.push_back(item);
    for (const std::string& item : extra) environment.push_back(item);
    return environment;
  }

  void Launch(const ProgramCase& c, const std::vector<std::string>& extra, bool focus = true) {
    programCase = c;
    program = SpawnLoggedChild({c.path}, Environment(extra), dir + "/program.log");
    ASSERT_GT(program, 0);
    window = WaitForWindow(xvfb.name, c.title, kWaitSeconds);
    ASSERT_FALSE(window.empty()) << "no window titled " << c.title << "\n" << HostFileBytes(dir + "/program.log");
    // The user's window has the keyboard, as on a desktop (where a window
    // manager gives it, `focus` false: it gives a box shown at once too).
    if (focus) {
      ASSERT_TRUE(FocusWindow(xvfb.name, window, kWaitSeconds));
    }
  }

  // A program whose bridge could not set up its own socket is read the
  // slow way round, through the bus; that must not pass unseen.
  void ExpectTheBridgeListened() {
    std::string said = HostFileBytes(dir + "/program.log");
    EXPECT_EQ(said.find("Couldn't listen"), std::string::npos) << said;
  }

  // Runs the reader's steps on the program; its output lines. Each failed
  // step fails the test with what the reader said.
  std::vector<std::string> Read(const std::vector<std::string>& steps) {
    std::string log = dir + "/reader" + std::to_string(++readerRuns) + ".log";
    std::vector<std::string> arguments = {kPython, SONREL_READER_CLIENT, programCase.name};
    for (const std::string& step : steps) arguments.push_back(step);
    pid_t reader = SpawnLoggedChild(arguments, Environment({}), log);
    int code = reader > 0 ? WaitExit(reader, 2 * kWaitSeconds) : -1;
    std::string output = HostFileBytes(log);
    EXPECT_EQ(code, 0) << "the reader failed:\n" << output << "\nthe program said:\n"
                       << HostFileBytes(dir + "/program.log");
    ExpectTheBridgeListened();
    return Split(output, '\n');
  }

  int CloseAndWait() {
    if (!AskWindowToClose(xvfb.name.c_str(), strtoul(window.c_str(), nullptr, 10))) return -2;
    int code = ExitWithin(program, kWaitSeconds);
    program = -1;
    return code;
  }

  std::string dir, run;
  pid_t bus = -1, launcher = -1, program = -1;
  ProgramCase programCase = {};
  std::string window;
  int readerRuns = 0;
};

}  // namespace reader_session
