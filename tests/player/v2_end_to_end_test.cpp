// sonrel_v2 as a user meets it: the real program under a private Xvfb with
// the GTK display, clicked with xdotool, its songs rendered into a WAV file,
// its window checked on screenshots, closed the way a window manager closes
// a window.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/linux/plat_text.h"
#include "tests/support/child_process.h"
#include "tests/support/display_fixture.h"
#include "tests/support/fixture_midi.h"
#include "tests/support/ppm_picture.h"
#include "tests/support/private_display.h"
#include "tests/support/scratch_files.h"
#include "tests/support/sound_stretches.h"
#include "tests/support/x_close.h"

extern "C" char** environ;

namespace {

double Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

// Starts a program with the environment given on top of ours, minus the
// names in `unset`. The child's output goes to `logPath`.
pid_t SpawnLogged(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                  const std::vector<std::string>& unset, const std::string& logPath) {
  std::vector<std::string> dropped;
  for (const std::string& name : unset) dropped.push_back(name + "=");
  for (const std::string& extra : extraEnv) dropped.push_back(extra.substr(0, extra.find('=') + 1));
  std::vector<std::string> environment = EnvironmentWithout(dropped);
  for (const std::string& extra : extraEnv) environment.push_back(extra);
  return SpawnLoggedChild(argv, environment, logPath);
}

std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  return out;
}

// Counts of pixels in a rectangle by what they look like.
struct Look {
  int pixels = 0, black = 0, white = 0, blue = 0, green = 0, grey = 0, highlight = 0;
};
Look LookAt(const Picture& picture, int x0, int y0, int width, int height) {
  Look look;
  for (int y = y0; y < y0 + height; y++) {
    for (int x = x0; x < x0 + width; x++) {
      int r, g, b;
      picture.At(x, y, &r, &g, &b);
      look.pixels++;
      if (r == 0 && g == 0 && b == 0) look.black++;
      if (r == 255 && g == 255 && b == 255) look.white++;
      if (r <= 8 && g <= 8 && b >= 128) look.blue++;
      if (r <= 8 && b <= 8 && g >= 128) look.green++;
      if (abs(r - g) <= 8 && abs(g - b) <= 8 && r >= 96 && r < 250) look.grey++;
      if (r == 0 && g == 120 && b == 215) look.highlight++;
    }
  }
  return look;
}

DisplaySettings EndToEndDisplaySettings() {
  DisplaySettings settings;
  settings.screen = "1024x768x24";
  settings.tools = {"xdotool", "import"};
  settings.waitSeconds = 20;
  return settings;
}

class EndToEnd : public OnPrivateDisplay<> {
 protected:
  EndToEnd() : OnPrivateDisplay(EndToEndDisplaySettings()) {}

  void SetUp() override {
    OnPrivateDisplay::SetUp();
    if (!DisplayReady()) return;
    dir = MakeScratchDir("e2e");
    ASSERT_NE(dir, "");
  }

  void TearDown() override {
    if (program > 0 && ExitWithin(program, 0) < 0) {
      kill(program, SIGKILL);
      ExitWithin(program, 5);
    }
    OnPrivateDisplay::TearDown();
  }

  // ImageMagick's import (windows are driven through the xdotool driver).
  std::string Tool(const std::string& arguments) {
    return Capture("DISPLAY=" + xvfb.name + " " + arguments + " 2>/dev/null");
  }

  Picture Shot(const std::string& name) {
    std::string path = dir + "/" + name + ".ppm";
    Tool("import -depth 8 -window " + window + " " + path);
    return ReadPpm(path);
  }

  void Click(int x, int y) {
    RunXdotool(xvfb.name, "mousemove --window " + window + " " + std::to_string(x) + " " +
                            std::to_string(y) + " click 1", 10);
  }

  // Polls screenshots until `ready` holds.
  template <typename Ready>
  bool WaitForPicture(Ready ready, double seconds, Picture* last) {
    double until = Now() + seconds;
    int round = 0;
    while (Now() < until) {
      *last = Shot("poll" + std::to_string(round++ % 2));
      if (last->Valid() && ready(*last)) return true;
      usleep(100000);
    }
    return false;
  }

  bool CloseWindow() {
    return AskWindowToClose(xvfb.name.c_str(), strtoul(window.c_str(), nullptr, 10));
  }

  // Starts sonrel_v2 with its dialogs answered by `answers`, its sound
  // going into wav, and waits for its window.
  // With no answers at all the real GTK chooser comes up.
  void Launch(const std::string& argument, const std::string& answers) {
    wav = dir + "/out.wav";
    WriteHostFile(dir + "/answers.txt", answers);
    std::vector<std::string> settings = {"DISPLAY=" + xvfb.name, "SONREL_AUDIO=wav:" + wav};
    if (answers.empty()) {
      settings.insert(settings.end(), {"HOME=" + dir, "GDK_BACKEND=x11", "GSETTINGS_BACKEND=memory", "NO_AT_BRIDGE=1"});
    } else {
      settings.push_back("SONREL_DIALOG_ANSWERS=" + dir + "/answers.txt");
    }
    program = SpawnLogged({SONREL_V2_PROGRAM, argument}, settings, {"SONREL_HEADLESS", "SONREL_DIALOG_ANSWERS"},
                          dir + "/program.log");
    window = WaitForWindow(xvfb.name, "Sonrel Ver 2\\.06", 30);
    ASSERT_FALSE(window.empty()) << HostFileBytes(dir + "/program.log");
  }

  // Closes the window as a user does and waits for the program's end.
  int CloseAndWait() {
    if (!CloseWindow()) return -2;
    int status = ExitWithin(program, 20);
    program = -1;
    return status;
  }

  std::string dir;
  std::string wav;
  std::string window;
  pid_t program = -1;
};

TEST_F(EndToEnd, AListOfShortSongsPlaysInOrderToItsEnd) {
  // Three songs told apart by their length: 0.4 s, 0.8 s and 1.2 s of tone,
  // each followed by 0.7 s of silence within the song.
  const double tones[3] = {0.4, 0.8, 1.2};
  const char* names[3] = {"one.mid", "two.mid", "three.mid"};
  std::string list;
  for (int i = 0; i < 3; i++) {
    std::string host = dir + "/" + names[i];
    WriteHostFile(host, ToneSong(tones[i], 0.7, 60 + 12 * i));
    std::string windows;
    ASSERT_TRUE(plat_text::HostPathToWindows(host, &windows));
    list += windows;
    list.push_back('\0');
  }
  WriteHostFile(dir + "/songs.snl", list);
  std::string listWindows;
  ASSERT_TRUE(plat_text::HostPathToWindows(dir + "/songs.snl", &listWindows));

  // A file name on the command line is ignored.
  ASSERT_NO_FATAL_FAILURE(Launch(listWindows, "file " + listWindows + "\n"));
  std::vector<std::string> lines;
  ASSERT_TRUE(RunXdotoolLines(xvfb.name, "getwindowgeometry " + window, 10, &lines));
  std::string geometry;
  for (const std::string& line : lines) geometry += line + "\n";
  EXPECT_NE(geometry.find("Geometry: 360x104"), std::string::npos) << geometry;

  // The first picture: buttons, an empty list box, the panel with OFF and
  // STOP. The controls paint after the main window, so wait for all of it.
  auto buttonsPainted = [](const Picture& p) {
    const int buttons[5][4] = {{0, 0, 64, 32}, {64, 0, 64, 32}, {128, 0, 64, 32},
                               {0, 32, 96, 32}, {96, 32, 96, 32}};
    for (const auto& b : buttons) {
      // A face lighter than the black background, with a dark caption on it.
      Look face = LookAt(p, b[0] + 4, b[1] + 4, b[2] - 8, b[3] - 8);
      if (face.black * 10 >= face.pixels || face.black == 0) return false;
    }
    return true;
  };
  Picture start;
  bool laidOut = WaitForPicture(
      [&](const Picture& p) {
        return p.width == 360 && p.height == 104 && buttonsPainted(p) &&
               LookAt(p, 128, 68, 64, 16).blue > 0;
      },
      20, &start);
  ASSERT_TRUE(laidOut) << "the window never showed its buttons and panel";
  Look emptyList = LookAt(start, 194, 0, 140, 104);
  EXPECT_EQ(emptyList.white, emptyList.pixels);
  Look panelTop = LookAt(start, 0, 64, 192, 4);
  EXPECT_EQ(panelTop.black, panelTop.pixels);
  EXPECT_GT(LookAt(start, 4, 68, 120, 16).grey, 0);    // the mode label in silver
  EXPECT_GT(LookAt(start, 128, 68, 64, 16).blue, 0);   // STOP
  Look titleLine = LookAt(start, 0, 84, 192, 20);
  EXPECT_EQ(titleLine.black, titleLine.pixels);         // nothing started yet

  // LIST OPEN, answered by the script; the first item comes up selected.
  Click(144, 48);
  Picture listed;
  ASSERT_TRUE(WaitForPicture(
      [](const Picture& p) { return LookAt(p, 194, 0, 140, 16).highlight > 0; }, 20, &listed));
  EXPECT_GT(LookAt(listed, 194, 16, 140, 32).black, 0);  // two more items, in black text

  Click(32, 16);  // PLAY
  Picture playing;
  ASSERT_TRUE(WaitForPicture(
      [](const Picture& p) { return LookAt(p, 128, 68, 64, 16).green > 0; }, 10, &playing));
  Picture done;
  ASSERT_TRUE(WaitForPicture(
      [](const Picture& p) { return LookAt(p, 128, 68, 64, 16).blue > 0; }, 30, &done));
  // The last song stays selected and its title stays on the panel.
  EXPECT_GT(LookAt(done, 194, 32, 140, 16).highlight, 0);
  EXPECT_EQ(LookAt(done, 194, 0, 140, 16).highlight, 0);
  EXPECT_GT(LookAt(done, 4, 84, 120, 16).grey + LookAt(done, 4, 84, 120, 16).white, 0);

  EXPECT_EQ(CloseAndWait(), 0) << HostFileBytes(dir + "/program.log");

  // The sound: three stretches of tone, in the order of the list.
  double seconds = 0;
  std::vector<Stretch> stretches = SoundStretches(HostFileBytes(wav), &seconds);
  ASSERT_EQ(stretches.size(), 3u);
  for (int i = 0; i < 3; i++) {
    EXPECT_GE(stretches[i].Length(), tones[i] - 0.15) << i;
    EXPECT_LE(stretches[i].Length(), tones[i] + 0.4) << i;
  }
  EXPECT_LT(stretches[0].Length(), stretches[1].Length());
  EXPECT_LT(stretches[1].Length(), stretches[2].Length());
}

TEST_F(EndToEnd, AMidiFileOpenedAndLoopedRepeatsUntilStop) {
  std::string host = dir + "/short.mid";
  WriteHostFile(host, ToneSong(0.3, 0.3, 69));
  std::string song;
  ASSERT_TRUE(plat_text::HostPathToWindows(host, &song));
  ASSERT_NO_FATAL_FAILURE(Launch("", "file " + song + "\n"));
  Picture picture;
  auto white = [](const Picture& p) {
    int top = 0;
    for (int y = 68; y < 84; y++)
      for (int x = 4; x < 124; x++) {
        int r, g, b;
        p.At(x, y, &r, &g, &b);
        if (r == g && g == b && r > top) top = r;
      }
    return top;
  };
  ASSERT_TRUE(WaitForPicture([](const Picture& p) { return p.width == 360; }, 20, &picture));

  Click(48, 48);  // MIDI OPEN
  ASSERT_TRUE(WaitForPicture(
      [](const Picture& p) { return LookAt(p, 194, 0, 140, 16).highlight > 0; }, 20, &picture));
  Click(160, 16);  // LOOP: the white label of RepeatOne
  ASSERT_TRUE(WaitForPicture([&](const Picture& p) { return white(p) >= 224; }, 10, &picture));
  Click(32, 16);  // PLAY
  ASSERT_TRUE(WaitForPicture(
      [](const Picture& p) { return LookAt(p, 128, 68, 64, 16).green > 0; }, 10, &picture));

  // Let it come round three times, then STOP.
  double until = Now() + 20;
  double seconds = 0;
  while (Now() < until && SoundStretches(HostFileBytes(wav), &seconds).size() < 3) usleep(100000);
  ASSERT_GE(SoundStretches(HostFileBytes(wav), &seconds).size(), 3u);
  Click(96, 16);  // STOP: the mode goes back to OFF in silver
  ASSERT_TRUE(WaitForPicture(
      [&](const Picture& p) { return LookAt(p, 128, 68, 64, 16).blue > 0 && white(p) < 224; }, 10,
      &picture));
  double stoppedAt = 0;
  size_t heard = SoundStretches(HostFileBytes(wav), &stoppedAt).size();
  // A second of the sink's output after the stop: it stays silent.
  until = Now() + 20;
  while (Now() < until && seconds < stoppedAt + 1.0) {
    SoundStretches(HostFileBytes(wav), &seconds);
    usleep(100000);
  }
  EXPECT_EQ(CloseAndWait(), 0) << HostFileBytes(dir + "/program.log");

  std::vector<Stretch> stretches = SoundStretches(HostFileBytes(wav), &seconds);
  ASSERT_GE(seconds, stoppedAt + 1.0);
  EXPECT_LE(stretches.size(), heard + 1);  // at most the play cut by STOP
  for (const Stretch& stretch : stretches) {
    EXPECT_LE(stretch.Length(), 0.3 + 0.4);
    EXPECT_LE(stretch.start, stoppedAt);
  }
  // The same song again and again: every stretch but one cut short is alike.
  for (size_t i = 1; i + 1 < heard; i++) {
    EXPECT_NEAR(stretches[i].Length(), stretches[0].Length(), 0.1) << i;
  }
}

TEST_F(EndToEnd, ALongNamedFileChosenInTheRealChooserIsListedAndPlays) {
  // 100 bytes of name, longer than MIDI OPEN's 64-byte title buffer, in a
  // short folder so that the whole path fits its 256-byte file buffer.
  std::string folder = MakeShortScratchDir("e2e");
  ASSERT_FALSE(folder.empty());
  std::string name = "Hoshi no Kanata - Orchestral Version (Full Length Arrangement) - Live Recording, Second Take_002.mid";
  ASSERT_EQ(name.size(), 100u);
  std::string host = folder + "/" + name;
  WriteHostFile(host, ToneSong(0.5, 0.5, 69));
  ASSERT_NO_FATAL_FAILURE(Launch("", ""));
  Picture picture;
  ASSERT_TRUE(WaitForPicture([](const Picture& p) { return p.width == 360; }, 20, &picture));

  Click(48, 48);  // MIDI OPEN
  std::string chooser = WaitForWindow(xvfb.name, "Open", 30);
  ASSERT_FALSE(chooser.empty()) << "no chooser\n" << HostFileBytes(dir + "/program.log");
  ASSERT_TRUE(AnswerFileChooser(xvfb.name, chooser, "Open", host, true, 20));
  // Listed and selected: the first row highlighted, its text on it.
  ASSERT_TRUE(WaitForPicture(
      [](const Picture& p) { return LookAt(p, 194, 0, 140, 16).highlight > 0; }, 20, &picture))
      << HostFileBytes(dir + "/program.log");
  EXPECT_GT(LookAt(picture, 194, 0, 140, 16).white, 20);
  Click(32, 16);  // PLAY
  ASSERT_TRUE(WaitForPicture(
      [](const Picture& p) { return LookAt(p, 128, 68, 64, 16).green > 0; }, 10, &picture));
  // The title line carries the name, white on black, to the window's edge.
  Look title = LookAt(picture, 4, 84, 356, 16);
  EXPECT_GT(title.white, 200);
  double until = Now() + 20;
  double seconds = 0;
  while (Now() < until && SoundStretches(HostFileBytes(wav), &seconds).empty()) usleep(100000);
  EXPECT_FALSE(SoundStretches(HostFileBytes(wav), &seconds).empty()) << "the song was not heard";
  EXPECT_EQ(CloseAndWait(), 0) << HostFileBytes(dir + "/program.log");
  RemoveScratchTree(folder);
}

}  // namespace
