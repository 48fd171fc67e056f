// Each program on an X11 desktop with a real window manager (openbox on a
// private Xvfb): the frame and the exact title, a size the user cannot
// change, the place the placement rule gives (the frame's extents set
// aside), minimising and restoring, and the window manager's close
// (Alt+F4), after which the program ends with exit code 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>

#include "platform/win32.h"
#include "tests/desktop/desktop_programs.h"
#include "tests/support/child_process.h"
#include "tests/support/display_fixture.h"
#include "tests/support/scratch_files.h"
#include "tests/support/x_window.h"

namespace {

const int kWaitSeconds = 60;  // a bound against a hung run, not a speed check

// Only what the test relies on: Alt+F4 closes the active window; a window
// that asks for a place gets it (Smart placement is for those that do not).
// Theme and menus keep openbox's defaults.
const char kOpenboxConfig[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
    "  <placement><policy>Smart</policy></placement>\n"
    "  <desktops><number>1</number></desktops>\n"
    "  <keyboard>\n"
    "    <keybind key=\"A-F4\"><action name=\"Close\"/></keybind>\n"
    "  </keyboard>\n"
    "</openbox_config>\n";

DisplaySettings WindowManagerSettings() {
  DisplaySettings settings;
  settings.tools = {"openbox", "xdotool", "import"};
  settings.waitSeconds = kWaitSeconds;
  return settings;
}

class WindowManager : public OnPrivateDisplay<::testing::TestWithParam<ProgramCase>> {
 protected:
  WindowManager() : OnPrivateDisplay(WindowManagerSettings()) {}

  void SetUp() override {
    OnPrivateDisplay::SetUp();
    if (!DisplayReady()) return;
    dir = MakeScratchDir("wm");
    ASSERT_FALSE(dir.empty());
    mkdir((dir + "/home").c_str(), 0777);
    mkdir((dir + "/config").c_str(), 0777);
    WriteHostFile(dir + "/rc.xml", kOpenboxConfig);
    // openbox reads no one's own settings: a home and a config folder of its own.
    std::vector<std::string> environment = EnvironmentWithout({"DISPLAY=", "HOME=", "XDG_CONFIG_HOME="});
    environment.push_back("DISPLAY=" + xvfb.name);
    environment.push_back("HOME=" + dir + "/home");
    environment.push_back("XDG_CONFIG_HOME=" + dir + "/config");
    manager = SpawnLoggedChild({"openbox", "--config-file", dir + "/rc.xml"}, environment, dir + "/openbox.log");
    ASSERT_GT(manager, 0);
    std::string name;
    for (double until = Now() + kWaitSeconds; Now() < until && name.empty(); SleepMs(50))
      name = WindowManagerName(xvfb.name);
    ASSERT_EQ(name, "Openbox") << HostFileBytes(dir + "/openbox.log");
  }

  void TearDown() override {
    for (pid_t* child : {&program, &manager}) {
      if (*child > 0) {
        kill(*child, SIGKILL);
        ExitWithin(*child, 10);
        *child = -1;
      }
    }
    OnPrivateDisplay::TearDown();
  }

  std::string Log() { return HostFileBytes(dir + "/program.log"); }

  // Waits until the window manager has framed the window and shows it.
  bool WaitManaged(XWindowFacts* facts) {
    unsigned long id = strtoul(window.c_str(), nullptr, 10);
    for (double until = Now() + kWaitSeconds; Now() < until; SleepMs(50))
      if (ReadXWindow(xvfb.name, id, facts) && facts->reparented && facts->hasFrame && facts->state == 1 &&
          !facts->hidden)
        return true;
    return false;
  }

  std::string dir;
  pid_t manager = -1;
  pid_t program = -1;
  std::string window;
};

TEST_P(WindowManager, FramedFixedCentredMinimisedAndClosedByTheManager) {
  const ProgramCase& c = GetParam();
  std::vector<std::string> environment = QuietDesktop(dir + "/home");
  environment.push_back("DISPLAY=" + xvfb.name);
  environment.push_back("GDK_BACKEND=x11");
  environment.push_back("SONREL_AUDIO=none");
  program = SpawnProgram(c.path, environment, dir + "/program.log");
  ASSERT_GT(program, 0);
  // The title is matched as a regular expression: its dots stand for themselves too.
  window = WaitForWindow(xvfb.name, c.title, kWaitSeconds);
  ASSERT_FALSE(window.empty()) << "no window titled " << c.title << "\n" << Log();
  XWindowFacts facts;
  ASSERT_TRUE(WaitManaged(&facts)) << "openbox never framed the window";

  EXPECT_EQ(facts.title, c.title);
  EXPECT_EQ(facts.instance, c.name) << "WM_CLASS";
  EXPECT_EQ(facts.className, c.name) << "WM_CLASS";
  // A desktop finds the window's launcher by its class.
  EXPECT_EQ(LauncherValue(c, "StartupWMClass"), facts.className) << c.launcher;
  EXPECT_EQ(LauncherValue(c, "Exec"), c.name) << c.launcher;
  EXPECT_EQ(facts.width, c.clientWidth);
  EXPECT_EQ(facts.height, c.clientHeight);
  // Not resizable: the manager is told the one size there is.
  EXPECT_TRUE(facts.hasMinimum && facts.hasMaximum);
  EXPECT_EQ(facts.minWidth, c.clientWidth);
  EXPECT_EQ(facts.minHeight, c.clientHeight);
  EXPECT_EQ(facts.maxWidth, c.clientWidth);
  EXPECT_EQ(facts.maxHeight, c.clientHeight);
  EXPECT_GT(facts.frameTop, 0) << "a title bar";

  // The placement rule centres the window with the system's frame and
  // caption on the work area; the manager's frame starts where it said.
  int areaX, areaY, areaWidth, areaHeight;
  ASSERT_TRUE(WorkArea(xvfb.name, &areaX, &areaY, &areaWidth, &areaHeight));
  int width = GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CXDLGFRAME) + c.clientWidth;
  int height = GetSystemMetrics(SM_CYEDGE) + GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION) +
               c.clientHeight;
  EXPECT_EQ(facts.x - facts.frameLeft, (areaWidth - width) / 2) << "the frame's left edge";
  EXPECT_EQ(facts.y - facts.frameTop, (areaHeight - height) / 2) << "the frame's top edge";

  Picture before = SettledPicture(xvfb.name, window, c, dir, kWaitSeconds);
  ASSERT_TRUE(before.Valid()) << "the window never showed itself painted";

  // Minimised through the manager, then brought back: the same pixels.
  RunXdotool(xvfb.name, "windowminimize --sync " + window, kWaitSeconds);
  unsigned long id = strtoul(window.c_str(), nullptr, 10);
  bool iconic = false;
  for (double until = Now() + kWaitSeconds; Now() < until && !iconic; SleepMs(50))
    iconic = ReadXWindow(xvfb.name, id, &facts) && facts.state == 3 && facts.hidden;
  EXPECT_TRUE(iconic) << "not minimised: WM_STATE " << facts.state;
  RunXdotool(xvfb.name, "windowactivate --sync " + window, kWaitSeconds);
  ASSERT_TRUE(WaitManaged(&facts)) << "not restored: WM_STATE " << facts.state;
  Picture after;
  for (double until = Now() + kWaitSeconds; Now() < until; SleepMs(100)) {
    after = XWindowPicture(xvfb.name, window, dir);
    if (DifferingPixels(after, before) == 0) break;
  }
  EXPECT_EQ(DifferingPixels(after, before), 0) << "the restored window's pixels";

  // The manager's close: Alt+F4 on the active window.
  RunXdotool(xvfb.name, "windowactivate --sync " + window + " key --clearmodifiers alt+F4", kWaitSeconds);
  int code = ExitWithin(program, kWaitSeconds);
  program = -1;
  EXPECT_EQ(code, 0) << Log();
}

INSTANTIATE_TEST_SUITE_P(Programs, WindowManager, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<ProgramCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
