// Each program on a Wayland compositor (weston, on a socket and in an
// XDG_RUNTIME_DIR of its own), started with WAYLAND_DISPLAY and no DISPLAY:
// it tells the compositor its exact title and its app id (the launcher's
// StartupWMClass), the compositor places it where it likes, and its window
// shows the very pixels it shows under Xvfb (each doubled on an output
// scaled by two). On weston's headless output there is no seat at all; on
// weston's X11 output the test has a pointer and a keyboard, and there the
// program's file chooser opens and its close button ends it with exit
// code 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "tests/desktop/desktop_programs.h"
#include "tests/support/child_process.h"
#include "tests/support/private_compositor.h"
#include "tests/support/display_fixture.h"
#include "tests/support/scratch_files.h"
#include "tests/support/x_close.h"

namespace {

const int kWaitSeconds = 60;  // a bound against a hung run, not a speed check

DisplaySettings WaylandSettings() {
  DisplaySettings settings;
  settings.tools = {"weston", "weston-screenshooter", "xdotool", "import", "convert"};
  settings.waitSeconds = kWaitSeconds;
  return settings;
}

class Wayland : public OnPrivateDisplay<::testing::TestWithParam<ProgramCase>> {
 protected:
  Wayland() : OnPrivateDisplay(WaylandSettings()) {}

  void SetUp() override {
    OnPrivateDisplay::SetUp();
    if (!DisplayReady()) return;
    dir = MakeScratchDir("wayland");
    ASSERT_FALSE(dir.empty());
    mkdir((dir + "/home").c_str(), 0777);
  }

  void TearDown() override {
    if (program > 0) {
      kill(program, SIGKILL);
      ExitWithin(program, 10);
      program = -1;
    }
    StopCompositor(&weston);
    OnPrivateDisplay::TearDown();
  }

  std::string Log() { return HostFileBytes(dir + "/program.log"); }
  // weston's log from byte `from` on: it logs every request and event of
  // every client (each screenshot is many), so waits read only what is new.
  std::string WestonLog(size_t from = 0) {
    std::string part;
    FILE* file = fopen((dir + "/weston.log").c_str(), "rb");
    if (!file) return part;
    if (fseek(file, (long)from, SEEK_SET) == 0) {
      char chunk[65536];
      size_t got;
      while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) part.append(chunk, got);
    }
    fclose(file);
    return part;
  }
  size_t WestonLogSize() {
    struct stat info;
    return stat((dir + "/weston.log").c_str(), &info) == 0 ? (size_t)info.st_size : 0;
  }

  // The window as the program shows it under Xvfb, the reference for its
  // pixels on Wayland.
  Picture Reference() {
    const ProgramCase& c = GetParam();
    std::vector<std::string> environment = QuietDesktop(dir + "/home");
    environment.push_back("DISPLAY=" + xvfb.name);
    environment.push_back("GDK_BACKEND=x11");
    environment.push_back("SONREL_AUDIO=none");
    pid_t x11 = SpawnProgram(c.path, environment, dir + "/x11.log");
    std::string window = WaitForWindow(xvfb.name, c.title, kWaitSeconds);
    Picture picture;
    if (!window.empty()) picture = SettledPicture(xvfb.name, window, c, dir, kWaitSeconds);
    if (window.empty() || !AskWindowToClose(xvfb.name.c_str(), strtoul(window.c_str(), nullptr, 10)) ||
        ExitWithin(x11, kWaitSeconds) != 0) {
      kill(x11, SIGKILL);
      ExitWithin(x11, 10);
      ADD_FAILURE() << "the program under Xvfb: " << HostFileBytes(dir + "/x11.log");
      return Picture();
    }
    return picture;
  }

  // weston with a headless output (no seat), or with an output that is a
  // window on our Xvfb, which gives it the X pointer and keyboard as a seat.
  void StartWeston(bool seat, int scale = 1) {
    std::vector<std::string> options = {"--use-pixman", "--scale=" + std::to_string(scale)};
    std::vector<std::string> environment = EnvironmentWithout({"DISPLAY="});
    if (seat) {
      options.insert(options.begin(), "--backend=x11-backend.so");
      options.push_back("--width=1024");
      options.push_back("--height=768");
      environment.push_back("DISPLAY=" + xvfb.name);
    } else {
      options.insert(options.begin(), "--backend=headless-backend.so");
      options.push_back("--width=" + std::to_string(1280 * scale));
      options.push_back("--height=" + std::to_string(1024 * scale));
    }
    ASSERT_EQ(StartCompositor(options, environment, dir + "/weston.log", kWaitSeconds, &weston), "");
  }

  void LaunchOnWayland() {
    const ProgramCase& c = GetParam();
    std::vector<std::string> environment = QuietDesktop(dir + "/home");
    for (const std::string& item : CompositorClientEnvironment(weston)) environment.push_back(item);
    // As in a user's Wayland session: GTK picks its backend itself.
    environment.push_back("SONREL_AUDIO=none");
    program = SpawnProgram(c.path, environment, dir + "/program.log");
    ASSERT_GT(program, 0);
  }

  // Waits for `text` in weston's log at or after `from`; where it is, or
  // npos when it never came.
  size_t WaitInLog(const std::string& text, size_t from) {
    for (double until = Now() + kWaitSeconds; Now() < until; SleepMs(50)) {
      size_t at = WestonLog(from).find(text);
      if (at != std::string::npos) return from + at;
      if (program > 0 && ExitWithin(program, 0) >= 0) {
        program = -1;
        break;
      }
    }
    return std::string::npos;
  }

  // Polls the compositor's screen until the reference shows on it; where.
  bool FindOnScreen(const Picture& reference, int* x, int* y, Picture* screen) {
    for (double until = Now() + kWaitSeconds; Now() < until; SleepMs(100)) {
      *screen = CompositorScreenshot(weston, dir);
      if (FindPicture(*screen, reference, x, y)) return true;
    }
    // Kept for a look at what was there instead.
    if (screen->Valid())
      WriteHostFile(dir + "/screen.ppm", "P6 " + std::to_string(screen->width) + " " +
                                             std::to_string(screen->height) + " 255\n" +
                                             std::string(screen->rgb.begin(), screen->rgb.end()));
    return false;
  }

  // Checks the requests the program made of the compositor for its main
  // window: its exact title and its app id, the launcher's class.
  void ExpectTitleAndAppId() {
    const ProgramCase& c = GetParam();
    EXPECT_NE(WaitInLog(std::string("set_title(\"") + c.title + "\")", 0), std::string::npos)
        << "no window titled " << c.title << "\n" << Log();
    EXPECT_NE(WaitInLog(std::string("set_app_id(\"") + c.name + "\")", 0), std::string::npos)
        << "no app id " << c.name << "\n" << Log();
    EXPECT_EQ(LauncherValue(c, "StartupWMClass"), c.name) << c.launcher;
  }

  std::string dir;
  PrivateCompositor weston;
  pid_t program = -1;
};

TEST_P(Wayland, OnAHeadlessOutputTheWindowShowsItsTitleAppIdAndPixels) {
  Picture reference = Reference();
  ASSERT_TRUE(reference.Valid());
  ASSERT_NO_FATAL_FAILURE(StartWeston(false));
  ASSERT_NO_FATAL_FAILURE(LaunchOnWayland());
  ExpectTitleAndAppId();
  int x = 0, y = 0;
  Picture screen;
  EXPECT_TRUE(FindOnScreen(reference, &x, &y, &screen)) << "the window's pixels are not on the screen\n" << Log();
  EXPECT_LT(ExitWithin(program, 0), 0) << "the program ended\n" << Log();
}

// A scaled output (a HiDPI screen): the toolkit draws at twice the size,
// and every pixel of the window is a 2 x 2 block of the one under Xvfb.
TEST_P(Wayland, OnAnOutputScaledByTwoEveryPixelIsDoubled) {
  Picture reference = Reference();
  ASSERT_TRUE(reference.Valid());
  ASSERT_NO_FATAL_FAILURE(StartWeston(false, 2));
  ASSERT_NO_FATAL_FAILURE(LaunchOnWayland());
  ExpectTitleAndAppId();
  int x = 0, y = 0;
  Picture screen;
  EXPECT_TRUE(FindOnScreen(Scaled(reference, 2), &x, &y, &screen)) << "no doubled window on the screen\n" << Log();
}

// The X pointer and keyboard reach weston through its output's window:
// xdotool moves and clicks at output coordinates.
class WaylandWithASeat : public Wayland {
 protected:
  void SetUp() override {
    Wayland::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    reference = Reference();
    ASSERT_TRUE(reference.Valid());
    ASSERT_NO_FATAL_FAILURE(StartWeston(true));
    std::string log = WestonLog();
    size_t at = log.find(", window id ");
    ASSERT_NE(at, std::string::npos) << log;
    output = std::to_string(strtoul(log.c_str() + at + 12, nullptr, 10));
    RunXdotool(xvfb.name, "windowfocus --sync " + output, kWaitSeconds);
  }

  // Moves the pointer to an output point and waits until weston has told a
  // client of it, so that a click lands there and not where it was.
  void PointAt(int x, int y) {
    size_t from = WestonLogSize();
    RunXdotool(xvfb.name, "mousemove --sync --window " + output + " " + std::to_string(x) + " " + std::to_string(y),
               kWaitSeconds);
    for (double until = Now() + kWaitSeconds; Now() < until; SleepMs(20)) {
      std::string log = WestonLog(from);
      if (log.find(".motion(") != std::string::npos || log.find(".enter(") != std::string::npos) return;
      // A second move of one pixel there, should the first have gone by unseen.
      RunXdotool(xvfb.name, "mousemove_relative --sync 1 0 mousemove_relative --sync -- -1 0", kWaitSeconds);
    }
    ADD_FAILURE() << "weston never saw the pointer at " << x << "," << y;
  }

  void Click(int x, int y) {
    PointAt(x, y);
    RunXdotool(xvfb.name, "click 1", kWaitSeconds);
  }

  // The pointer off weston's output, so that no cursor covers a window.
  void PointerAway() { RunXdotool(xvfb.name, "mousemove --sync 1270 1010", kWaitSeconds); }

  Picture reference;
  std::string output;
};

TEST_P(WaylandWithASeat, TheFileChooserOpensAndTheCloseButtonEndsTheProgramWithExitCodeZero) {
  const ProgramCase& c = GetParam();
  PointerAway();
  ASSERT_NO_FATAL_FAILURE(LaunchOnWayland());
  ExpectTitleAndAppId();
  int x = 0, y = 0;
  Picture screen;
  ASSERT_TRUE(FindOnScreen(reference, &x, &y, &screen)) << "the window's pixels are not on the screen\n" << Log();

  // MIDI OPEN (the editor's ADD) opens the chooser as a window of its own;
  // Escape cancels it.
  size_t mark = WestonLogSize();
  if (c.player) {
    Click(x + 48, y + 48);
  } else {
    Click(x + 32, y + 224);
  }
  size_t titled = WaitInLog("set_title(\"Open\")", mark);
  ASSERT_NE(titled, std::string::npos) << "no chooser came up\n" << Log();
  std::string line = WestonLog(titled - std::min<size_t>(titled, 200)).substr(0, std::min<size_t>(titled, 200));
  size_t object = line.rfind("xdg_toplevel@");
  ASSERT_NE(object, std::string::npos);
  std::string chooser = line.substr(object);
  chooser = chooser.substr(0, chooser.find('.'));
  ASSERT_NE(WaitInLog(chooser + ".set_min_size(", titled), std::string::npos);
  // The chooser has the keyboard once it is shown and focused.
  bool focused = false;
  for (double until = Now() + kWaitSeconds; !focused && Now() < until; SleepMs(50)) {
    std::string now = WestonLog(titled);
    for (size_t at = now.find("wl_keyboard@"); at != std::string::npos && !focused;
         at = now.find("wl_keyboard@", at + 1))
      focused = now.compare(now.find('.', at), 7, ".enter(") == 0;
  }
  size_t gone = std::string::npos;
  for (int attempt = 0; attempt < 10 && gone == std::string::npos; attempt++) {
    RunXdotool(xvfb.name, "key Escape", kWaitSeconds);
    for (double until = Now() + 5; Now() < until && gone == std::string::npos; SleepMs(50))
      if (WestonLog(titled).find(chooser + ".destroy()") != std::string::npos) gone = titled;
  }
  ASSERT_NE(gone, std::string::npos) << "Escape did not close the chooser\n" << Log();

  // The window is still where it was, as before but for the button that
  // was clicked (it keeps the focus) and the cursor left there: the panel's
  // right part and the list box, or the editor's list box and its band.
  // The screen has settled (two pictures alike), the chooser's closing
  // animation over.
  int fromX = c.player ? 100 : 0, fromY = c.player ? 64 : 0;
  int toX = c.clientWidth, toY = c.player ? c.clientHeight : 206;
  long differ = -1;
  Picture previous;
  for (double until = Now() + kWaitSeconds; Now() < until; SleepMs(100)) {
    screen = CompositorScreenshot(weston, dir);
    differ = 0;
    for (int row = fromY; row < toY; row++)
      for (int column = fromX; column < toX; column++) {
        int r, g, b, R = -1, G = -1, B = -1;
        reference.At(column, row, &r, &g, &b);
        if (x + column < screen.width && y + row < screen.height) screen.At(x + column, y + row, &R, &G, &B);
        if (r != R || g != G || b != B) differ++;
      }
    if (differ == 0 && DifferingPixels(screen, previous) == 0) break;
    previous = screen;
  }
  ASSERT_EQ(differ, 0) << "the window after the chooser";

  // The × is drawn darker than the title bar around it.
  int backgroundR, backgroundG, backgroundB;
  screen.At(x + c.clientWidth - 3, y - 18, &backgroundR, &backgroundG, &backgroundB);
  int background = backgroundR + backgroundG + backgroundB;
  int sumX = 0, sumY = 0, dark = 0;
  for (int row = y - 30; row < y - 6; row++)
    for (int column = x + c.clientWidth - 32; column < x + c.clientWidth - 6; column++) {
      if (row < 0 || column < 0 || column >= screen.width) continue;
      int r, g, b;
      screen.At(column, row, &r, &g, &b);
      if (r + g + b < background - 150) {
        sumX += column;
        sumY += row;
        dark++;
      }
    }
  ASSERT_GT(dark, 10) << "no close button in the title bar";
  Click(sumX / dark, sumY / dark);
  int code = ExitWithin(program, kWaitSeconds);
  program = -1;
  EXPECT_EQ(code, 0) << Log();
  EXPECT_EQ(Log().find("CRITICAL"), std::string::npos) << Log();
}

INSTANTIATE_TEST_SUITE_P(Programs, Wayland, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<ProgramCase>& info) {
                           return std::string(info.param.name);
                         });
INSTANTIATE_TEST_SUITE_P(Programs, WaylandWithASeat, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<ProgramCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
