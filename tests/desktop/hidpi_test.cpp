// Each program on a scaled display (GDK_SCALE=2 on a private Xvfb): the
// window is twice the size in each direction, every pixel of it a 2 x 2
// block of what it shows unscaled, and clicks at the scaled places land on
// the right controls (a player's MIDI OPEN and PLAY play the song; the
// editor's ADD adds it).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>

#include "tests/desktop/desktop_programs.h"
#include "tests/support/child_process.h"
#include "tests/support/fixture_midi.h"
#include "tests/support/display_fixture.h"
#include "tests/support/scratch_files.h"
#include "tests/support/sound_stretches.h"
#include "tests/support/windows_path.h"
#include "tests/support/x_close.h"
#include "tests/support/x_window.h"

namespace {

const int kWaitSeconds = 60;  // a bound against a hung run, not a speed check

DisplaySettings ScaledDisplaySettings() {
  DisplaySettings settings;
  // Click needs xdotool, and XWindowPicture needs import.
  settings.tools = {"xdotool", "import"};
  settings.waitSeconds = kWaitSeconds;
  return settings;
}

// Runs one program at a time on the private display. Launch sets `program` and `window`, which the
// click, picture and close helpers then use; CloseAndWait must come before the next Launch, or the
// earlier process would be lost track of.
class ScaledDisplay : public OnPrivateDisplay<::testing::TestWithParam<ProgramCase>> {
 protected:
  ScaledDisplay() : OnPrivateDisplay(ScaledDisplaySettings()) {}

  void SetUp() override {
    OnPrivateDisplay::SetUp();
    if (!DisplayReady()) return;
    dir = MakeScratchDir("hidpi");
    ASSERT_FALSE(dir.empty());
    mkdir((dir + "/home").c_str(), 0777);
  }

  void TearDown() override {
    // A test that stopped early leaves its program running, and it is killed here. The check
    // matters: kill with -1 would signal every process this user may signal.
    if (program > 0) {
      kill(program, SIGKILL);
      ExitWithin(program, 10);
      program = -1;
    }
    OnPrivateDisplay::TearDown();
  }

  // An ASSERT in here leaves just this function, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop the test as well.
  void Launch(const std::vector<std::string>& extra) {
    const ProgramCase& c = GetParam();
    std::vector<std::string> environment = QuietDesktop(dir + "/home");
    environment.push_back("DISPLAY=" + xvfb.name);
    environment.push_back("GDK_BACKEND=x11");
    for (const std::string& item : extra) environment.push_back(item);
    program = SpawnProgram(c.path, environment, dir + "/program.log");
    ASSERT_GT(program, 0);
    window = WaitForWindow(xvfb.name, c.title, kWaitSeconds);
    ASSERT_FALSE(window.empty()) << "no window titled " << c.title << "\n" << Log();
  }

  // Returns -2 when the close request could not be sent; `program` then stays set, so TearDown
  // still kills the process.
  int CloseAndWait() {
    if (!AskWindowToClose(xvfb.name.c_str(), strtoul(window.c_str(), nullptr, 10))) return -2;
    int code = ExitWithin(program, kWaitSeconds);
    program = -1;
    return code;
  }

  // Coordinates are relative to the window and in scaled pixels. With --sync the click waits until
  // the pointer has arrived.
  void Click(int x, int y) {
    RunXdotool(xvfb.name,
               "mousemove --sync --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
                   " click 1",
               kWaitSeconds);
  }

  // Polls pictures of the window until `ready` holds; the last one taken.
  template <typename Ready>
  bool WaitForPicture(Ready ready, Picture* last) {
    for (double until = Now() + kWaitSeconds; Now() < until; SleepMs(100)) {
      *last = XWindowPicture(xvfb.name, window, dir);
      if (last->Valid() && ready(*last)) return true;
    }
    return false;
  }

  std::string Log() { return HostFileBytes(dir + "/program.log"); }

  std::string dir;
  pid_t program = -1;
  std::string window;
};

// Each program runs twice: unscaled to get a reference picture, then with GDK_SCALE=2 to be
// compared with that picture enlarged and to be clicked.
TEST_P(ScaledDisplay, TwiceTheSizeEveryPixelDoubledAndClicksLandOnTheirControls) {
  const ProgramCase& c = GetParam();
  // The unscaled window first, as the reference.
  ASSERT_NO_FATAL_FAILURE(Launch({"SONREL_AUDIO=none"}));
  Picture unscaled = SettledPicture(xvfb.name, window, c, dir, kWaitSeconds);
  ASSERT_TRUE(unscaled.Valid()) << "the unscaled window never showed itself painted";
  ASSERT_EQ(CloseAndWait(), 0) << Log();
  // Launch finds windows by title, and both runs share one, so the first window must be gone or
  // the second Launch could pick it up.
  ASSERT_TRUE(WaitWindowGone(xvfb.name, c.title, kWaitSeconds));

  std::string song = dir + "/tone.mid";
  WriteHostFile(song, ToneSong(0.6, 0.4, 69));
  WriteHostFile(dir + "/answers.txt", "file " + WindowsPath(song) + "\n");
  std::string wav = dir + "/sound.wav";
  ASSERT_NO_FATAL_FAILURE(
      Launch({"GDK_SCALE=2", "SONREL_AUDIO=wav:" + wav, "SONREL_DIALOG_ANSWERS=" + dir + "/answers.txt"}));
  XWindowFacts facts;
  ASSERT_TRUE(ReadXWindow(xvfb.name, strtoul(window.c_str(), nullptr, 10), &facts));
  EXPECT_EQ(facts.width, 2 * c.clientWidth);
  EXPECT_EQ(facts.height, 2 * c.clientHeight);
  // Equal minimum and maximum sizes are what make the window fixed, and these limits must be
  // doubled along with the window itself.
  EXPECT_TRUE(facts.hasMinimum && facts.hasMaximum);
  EXPECT_EQ(facts.minWidth, 2 * c.clientWidth);
  EXPECT_EQ(facts.maxWidth, 2 * c.clientWidth);
  EXPECT_EQ(facts.minHeight, 2 * c.clientHeight);
  EXPECT_EQ(facts.maxHeight, 2 * c.clientHeight);

  Picture doubled = Scaled(unscaled, 2), scaled;
  // The scaled window may still be drawing, so pictures are taken until none of the pixels differ.
  // The last one stays in `scaled` and gives the count in the failure message.
  bool same = WaitForPicture([&](const Picture& p) { return DifferingPixels(p, doubled) == 0; }, &scaled);
  EXPECT_TRUE(same) << DifferingPixels(scaled, doubled) << " pixels are not their unscaled pixel doubled";

  if (c.player) {
    Click(96, 96);  // MIDI OPEN at (48,48) of the unscaled window
    Picture listed;
    // The list box starts at x 192, so this looks for the selection colour in its top 16 rows,
    // from x 194 to 334 before doubling.
    EXPECT_TRUE(WaitForPicture(
        [](const Picture& p) { return CountPixels(p, 2 * 194, 0, 2 * 140, 2 * 16, IsHighlight) > 0; }, &listed))
        << "MIDI OPEN did not list the song";
    Click(64, 32);  // PLAY at (32,16)
    Picture playing;
    EXPECT_TRUE(WaitForPicture(
        [](const Picture& p) { return CountPixels(p, 2 * 128, 2 * 68, 2 * 64, 2 * 16, IsGreen) > 0; }, &playing))
        << "PLAY did not show on the panel";
    double seconds = 0;
    std::vector<Stretch> heard;
    // The whole tone: its stretch followed by the song's rest.
    for (double until = Now() + kWaitSeconds; Now() < until; SleepMs(100)) {
      heard = SoundStretches(HostFileBytes(wav), &seconds);
      // Sound recorded for 0.3 seconds beyond the first stretch shows that the tone has ended and
      // is not still being written.
      if (!heard.empty() && seconds > heard[0].end + 0.3) break;
    }
    ASSERT_EQ(heard.size(), 1u) << "the song was not heard";
    // Accepts a length from 0.4 to 1.0 seconds.
    EXPECT_NEAR(heard[0].Length(), 0.6 + 0.1, 0.3);
  } else {
    Click(64, 448);  // ADD at (32,224)
    Picture listed;
    EXPECT_TRUE(WaitForPicture(
        [](const Picture& p) {
          // Dark pixels stand for the entry's text: a channel sum under 300 out of 765 counts, and
          // more than 20 are required, so a few stray ones do not pass as a listed song.
          return CountPixels(p, 4, 4, 2 * 200, 2 * 12, [](int r, int g, int b) { return r + g + b < 300; }) > 20;
        },
        &listed))
        << "ADD did not list the song";
  }
  EXPECT_EQ(CloseAndWait(), 0) << Log();
}

INSTANTIATE_TEST_SUITE_P(Programs, ScaledDisplay, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<ProgramCase>& info) {
                           // GoogleTest accepts letters, digits and underscores in these names, so
                           // a program's name must keep to them.
                           return std::string(info.param.name);
                         });

}  // namespace
