// Across the programs, as a user meets them: on a private Xvfb with the GTK
// display, sonrel_list makes a list of songs from two folders through its
// real dialogs and saves it; each player opens that list through its own
// real dialog and plays it. The songs' sound goes into a WAV file, where the
// songs are told apart by the length of their tones; the windows are checked
// on screenshots, which are kept as pictures of the programs.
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
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/fixture_midi.h"
#include "tests/support/ppm_picture.h"
#include "tests/support/display_fixture.h"
#include "tests/support/scratch_files.h"
#include "tests/support/sound_stretches.h"
#include "tests/support/windows_path.h"
#include "tests/support/x_close.h"

extern "C" char** environ;

namespace {

const double kWaitSeconds = 60;  // a bound against a hung run, not a speed check

double Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

// ------------------------------------------------------------------ sound
// The sound the players' file sink has written so far.
struct Sound {
  double seconds = 0;  // how much the sink has written
  std::vector<Stretch> stretches;
  // The stretches that begin at or after `from` (seconds of the file).
  std::vector<Stretch> After(double from) const {
    std::vector<Stretch> later;
    for (const Stretch& s : stretches)
      if (s.start >= from - 0.02) later.push_back(s);
    return later;
  }
};

Sound Listen(const std::string& wavPath) {
  Sound sound;
  sound.stretches = SoundStretches(HostFileBytes(wavPath), &sound.seconds);
  return sound;
}

// ------------------------------------------------------------------ pictures
// Counts of pixels in a rectangle by what they look like.
struct Look {
  int pixels = 0, black = 0, white = 0, blue = 0, green = 0, silver = 0, highlight = 0, dark = 0;
};

Look LookAt(const Picture& p, int x0, int y0, int width, int height) {
  Look look;
  for (int y = y0; y < y0 + height && y < p.height; y++) {
    for (int x = x0; x < x0 + width && x < p.width; x++) {
      const unsigned char* c = &p.rgb[(y * p.width + x) * 3];
      int r = c[0], g = c[1], b = c[2];
      look.pixels++;
      if (r == 0 && g == 0 && b == 0) look.black++;
      if (r >= 248 && g >= 248 && b >= 248) look.white++;
      if (r <= 8 && g <= 8 && b >= 128) look.blue++;
      if (r <= 8 && b <= 8 && g >= 128) look.green++;
      if (abs(r - g) <= 8 && abs(g - b) <= 8 && r >= 96 && r < 232) look.silver++;
      if (r == 0 && g == 120 && b == 215) look.highlight++;
      if (r <= 96 && g <= 96 && b <= 96) look.dark++;
    }
  }
  return look;
}

// The list box row (16 pixels high) that shows the selection, or -1.
int HighlightedRow(const Picture& p, int listX, int listWidth, int rows) {
  for (int row = 0; row < rows; row++)
    if (LookAt(p, listX + 2, row * 16 + 2, listWidth - 24, 12).highlight > 100) return row;
  return -1;
}

// ------------------------------------------------------------------ the run
// The songs, as the editor is given them: two folders, two songs each, named
// like the demo songs but short, each with a tone of its own length. Their
// list order is the order of ADD.
struct SongCase {
  const char* folder;
  const char* name;
  double tone;
  int key;
  int format;
};
const SongCase kSongs[] = {
    {"classical", "ode_to_joy.mid", 1.0, 60, 0},
    {"classical", "twinkle.mid", 3.0, 64, 0},
    {"traditional", "greensleeves.mid", 2.0, 67, 1},
    {"traditional", "frere_jacques.mid", 1.5, 72, 1},
};
const int kSongCount = 4;
const double kSilence = 0.7;  // within each song, after its tone

// Which song a stretch of sound is: the one whose tone is nearest its length
// (the release adds a little to each).
int SongOfLength(double length) {
  int best = -1;
  double bestDistance = 1e9;
  for (int i = 0; i < kSongCount; i++) {
    double distance = fabs(length - 0.1 - kSongs[i].tone);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return bestDistance < 0.3 ? best : -1;
}

struct PlayerCase {
  const char* program;
  const char* title;  // as a regular expression for xdotool
  const char* picture;
};

// Names the case in test output by its program.
void PrintTo(const PlayerCase& player, std::ostream* out) { *out << player.picture; }

// Xvfb picks a free display itself, so that runs side by side never share
// one.
DisplaySettings SuiteDisplaySettings() {
  DisplaySettings settings;
  settings.tools = {"xdotool", "import", "convert"};
  settings.waitSeconds = (int)kWaitSeconds;
  return settings;
}

class SuiteEndToEnd : public OnPrivateDisplay<::testing::TestWithParam<PlayerCase>> {
 protected:
  SuiteEndToEnd() : OnPrivateDisplay(SuiteDisplaySettings()) {}

  void SetUp() override {
    OnPrivateDisplay::SetUp();
    if (!DisplayReady()) return;
    ASSERT_EQ(system((std::string("mkdir -p '") + SONREL_PICTURES_DIR + "'").c_str()), 0);
    dir = MakeScratchDir("suite");
    ASSERT_FALSE(dir.empty());
    mkdir((dir + "/home").c_str(), 0777);
    display = xvfb.name;
  }

  void TearDown() override {
    if (program > 0) {
      kill(program, SIGKILL);
      ExitWithin(program, 10);
      program = -1;
    }
    OnPrivateDisplay::TearDown();
  }

  // Starts a program with our environment minus the display, sound and
  // dialog settings, plus `extra`; its output goes to a log named `name`.
  pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra,
              const std::string& name) {
    std::vector<std::string> environment =
        EnvironmentWithout({"DISPLAY=", "WAYLAND_DISPLAY=", "HOME=", "SONREL_HEADLESS=", "SONREL_AUDIO=",
                            "SONREL_DIALOG_ANSWERS="});
    for (const std::string& item : extra) environment.push_back(item);
    return SpawnLoggedChild(argv, environment, dir + "/" + name + ".log");
  }

  // Starts one of the programs on our display and waits for its window.
  void Launch(const char* path, const char* title, const std::string& audio) {
    program = Spawn({path},
                    {"DISPLAY=" + display, "HOME=" + dir + "/home", "GDK_BACKEND=x11",
                     "GSETTINGS_BACKEND=memory", "NO_AT_BRIDGE=1", "SONREL_AUDIO=" + audio},
                    "program");
    ASSERT_GT(program, 0);
    window = WaitForWindow(display, title, (int)kWaitSeconds);
    ASSERT_FALSE(window.empty()) << title << " showed no window\n" << HostFileBytes(dir + "/program.log");
  }

  // Closes the window as a window manager does, or presses a CLOSE button
  // at (closeX, closeY); the program's exit code.
  int CloseAndWait(int closeX = -1, int closeY = -1) {
    if (closeX >= 0) {
      Click(closeX, closeY);
    } else if (!AskWindowToClose(display.c_str(), strtoul(window.c_str(), nullptr, 10))) {
      return -2;
    }
    int code = ExitWithin(program, kWaitSeconds);
    program = -1;
    return code;
  }

  // Runs xdotool on our display; the first line it prints.
  std::string Xdotool(const std::string& arguments) {
    return RunXdotool(display, arguments, (int)kWaitSeconds);
  }

  void Click(int x, int y) {
    Xdotool("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
            " click 1");
  }

  // Types a path into the GTK chooser that the last click opened, as a user
  // does: the open chooser takes it in its location field (ctrl+L), the
  // save chooser in its name field, which has the keyboard already.
  void AnswerDialog(const std::string& title, const std::string& hostPath) {
    std::string dialog = WaitForWindow(display, title, (int)kWaitSeconds);
    ASSERT_FALSE(dialog.empty()) << "no " << title << " dialog";
    if (AnswerFileChooser(display, dialog, title, hostPath, title == "Open", (int)kWaitSeconds)) return;
    Xdotool("key Escape");
    ADD_FAILURE() << "the " << title << " dialog did not take " << hostPath;
  }

  Picture Shot(const std::string& name) {
    std::string path = dir + "/" + name + ".ppm";
    std::string command = "DISPLAY=" + display + " import -depth 8 -window " + window + " '" +
                          path + "' 2>/dev/null";
    if (system(command.c_str()) != 0) return Picture();
    return ReadPpm(path);
  }

  // Polls screenshots until `ready` holds; false when it never did.
  template <typename Ready>
  bool WaitForPicture(Ready ready, Picture* last, double seconds = kWaitSeconds) {
    double until = Now() + seconds;
    int round = 0;
    while (Now() < until) {
      *last = Shot("poll" + std::to_string(round++ % 2));
      if (last->Valid() && ready(*last)) return true;
      SleepMs(100);
    }
    return false;
  }

  // Keeps a checked screenshot as a picture of the program, in PNG.
  void Keep(const Picture& picture, const std::string& name) {
    std::string ppm = dir + "/" + name + ".ppm";
    std::string header = "P6 " + std::to_string(picture.width) + " " + std::to_string(picture.height) + " 255\n";
    WriteHostFile(ppm, header + std::string(picture.rgb.begin(), picture.rgb.end()));
    // Both cases keep the editor's picture: each writes a file of its own
    // and renames it into place, so that neither sees half of the other's.
    std::string kept = std::string(SONREL_PICTURES_DIR) + "/" + name + ".png";
    std::string part = kept + "." + std::to_string(getpid()) + ".part";
    std::string command = "convert '" + ppm + "' 'png:" + part + "' 2>/dev/null";
    EXPECT_EQ(system(command.c_str()), 0) << "could not keep the picture " << name;
    EXPECT_EQ(rename(part.c_str(), kept.c_str()), 0) << "could not keep the picture " << name;
  }

  // Waits until the sink has written `count` stretches from `from` on, the
  // last of them followed by silence.
  Sound WaitForStretches(const std::string& wav, double from, size_t count) {
    Sound sound;
    double until = Now() + kWaitSeconds;
    while (Now() < until) {
      sound = Listen(wav);
      std::vector<Stretch> later = sound.After(from);
      if (later.size() >= count && sound.seconds > later[count - 1].end + 0.3) break;
      SleepMs(100);
    }
    return sound;
  }

  // The editor makes the list of the songs from their two folders, one ADD
  // for each through the open dialog, and saves it with OK; the list's path.
  std::string MakeListWithEditor() {
    std::string list;
    for (const SongCase& song : kSongs) {
      mkdir((dir + "/" + song.folder).c_str(), 0777);
      WriteHostFile(dir + "/" + song.folder + "/" + song.name,
               ToneSong(song.tone, kSilence, song.key, song.format));
      list += WindowsPath(dir + "/" + song.folder + "/" + song.name) + std::string(1, '\0');
    }
    Launch(SONREL_LIST_PROGRAM, "Sonrel List Ver 1\\.11", "none");
    if (HasFatalFailure()) return "";
    const int add = 32, ok = 160, closeButton = 288, buttonY = 224;
    for (const SongCase& song : kSongs) {
      Click(add, buttonY);
      AnswerDialog("Open", dir + "/" + song.folder + "/" + song.name);
    }
    Click(ok, buttonY);
    AnswerDialog("Save As", dir + "/songs");  // the dialog adds .snl

    std::string saved;
    for (double until = Now() + kWaitSeconds; Now() < until; SleepMs(100)) {
      saved = HostFileBytes(dir + "/songs.snl");
      if (saved == list) break;
    }
    EXPECT_EQ(saved, list) << "the editor's list file";

    // The editor's picture: four titles in the white list box, the black
    // band under it, five light button faces.
    Picture picture;
    bool listed = WaitForPicture(
        [](const Picture& p) {
          return p.width == 320 && p.height == 256 && LookAt(p, 2, 3 * 16, 200, 16).dark > 10;
        },
        &picture);
    EXPECT_TRUE(listed) << "the editor never showed its four items";
    if (listed) {
      for (int row = 0; row < kSongCount; row++)
        EXPECT_GT(LookAt(picture, 2, row * 16, 200, 16).dark + LookAt(picture, 2, row * 16, 200, 16).white, 10)
            << "row " << row;
      Look empty = LookAt(picture, 2, 5 * 16, 290, 100);
      EXPECT_EQ(empty.white, empty.pixels) << "rows past the list";
      Look band = LookAt(picture, 0, 194, 320, 12);
      EXPECT_EQ(band.black, band.pixels) << "the band between the list and the buttons";
      for (int b = 0; b < 5; b++) {
        Look face = LookAt(picture, b * 64 + 6, 212, 52, 6);
        EXPECT_GT(face.pixels - face.dark, face.pixels / 2) << "button " << b;
      }
      Keep(picture, "sonrel_list");
    }
    EXPECT_EQ(CloseAndWait(closeButton, buttonY), 0) << HostFileBytes(dir + "/program.log");
    return dir + "/songs.snl";
  }

  std::string dir;
  std::string display;
  std::string window;
  pid_t program = -1;
};

// The player's window: the buttons, its list box and its panel.
const int kPlay[2] = {32, 16}, kStop[2] = {96, 16}, kLoop[2] = {160, 16}, kListOpen[2] = {144, 48};
const int kListX = 192, kListWidth = 168;

bool Green(const Picture& p) { return LookAt(p, 128, 68, 64, 16).green > 0; }
bool Blue(const Picture& p) { return LookAt(p, 128, 68, 64, 16).blue > 0; }
bool WhiteMode(const Picture& p) { return LookAt(p, 4, 68, 120, 16).white > 10; }
bool SilverMode(const Picture& p) {
  Look mode = LookAt(p, 4, 68, 120, 16);
  return mode.silver > 10 && mode.white == 0;
}

TEST_P(SuiteEndToEnd, TheEditorsListPlaysInEveryModeAndTheProgramsCloseWithExitCodeZero) {
  const PlayerCase& player = GetParam();
  std::string list = MakeListWithEditor();
  ASSERT_FALSE(HasFailure()) << "the editor did not make the list";

  std::string wav = dir + "/sound.wav";
  ASSERT_NO_FATAL_FAILURE(Launch(player.program, player.title, "wav:" + wav));
  Picture picture;
  ASSERT_TRUE(WaitForPicture(
      [](const Picture& p) { return p.width == 360 && p.height == 104 && Blue(p) && SilverMode(p); },
      &picture))
      << "the player never showed its panel";

  // LIST OPEN through the real dialog: the four titles, the first selected.
  Click(kListOpen[0], kListOpen[1]);
  AnswerDialog("Open", list);
  ASSERT_TRUE(WaitForPicture(
      [](const Picture& p) {
        return HighlightedRow(p, kListX, kListWidth, 6) == 0 && LookAt(p, kListX + 2, 48, 120, 16).dark > 10;
      },
      &picture))
      << "the list did not come up with its first item selected";

  // Off: PLAY plays the list once, in its order, and stops after the last.
  Sound before = Listen(wav);
  Click(kPlay[0], kPlay[1]);
  ASSERT_TRUE(WaitForPicture(Green, &picture)) << "PLAY did not show on the panel";
  // The picture kept: the second song playing, selected, its title shown.
  bool second = WaitForPicture(
      [](const Picture& p) { return Green(p) && HighlightedRow(p, kListX, kListWidth, 6) == 1; },
      &picture);
  EXPECT_TRUE(second) << "the second song was never selected";
  if (second) {
    Look panel = LookAt(picture, 0, 64, 192, 4);
    EXPECT_EQ(panel.black, panel.pixels) << "the panel's black border";
    EXPECT_TRUE(SilverMode(picture)) << "Off's label in silver";
    EXPECT_GT(LookAt(picture, 4, 84, 184, 16).white, 10) << "the title in white";
    EXPECT_GT(LookAt(picture, kListX + 2, 0, 120, 16).dark, 10) << "the first title in dark text";
    for (const int* b : {kPlay, kStop, kLoop}) {
      Look face = LookAt(picture, b[0] - 26, b[1] - 10, 52, 6);
      EXPECT_GT(face.pixels - face.dark, face.pixels / 2) << "a button face at " << b[0];
    }
    Keep(picture, player.picture);
  }
  ASSERT_TRUE(WaitForPicture(
      [](const Picture& p) { return Blue(p) && HighlightedRow(p, kListX, kListWidth, 6) == 3; },
      &picture))
      << "the list did not stop at its last song";
  Sound off = WaitForStretches(wav, before.seconds, kSongCount);
  std::vector<Stretch> heard = off.After(before.seconds);
  ASSERT_EQ(heard.size(), (size_t)kSongCount) << "one stretch of tone for each song";
  for (int i = 0; i < kSongCount; i++) {
    EXPECT_GE(heard[i].Length(), kSongs[i].tone - 0.15) << kSongs[i].name;
    EXPECT_LE(heard[i].Length(), kSongs[i].tone + 0.4) << kSongs[i].name;
    EXPECT_EQ(SongOfLength(heard[i].Length()), i) << kSongs[i].name;
    if (i > 0) {
      EXPECT_GE(heard[i].start - heard[i - 1].end, kSilence - 0.2) << "the rest before " << kSongs[i].name;
    }
  }

  // RepeatAll: PLAY from the last song wraps to the first, then the second;
  // STOP, pressed during the second's long tone, cuts it at once.
  Click(kLoop[0], kLoop[1]);
  Click(kLoop[0], kLoop[1]);
  ASSERT_TRUE(WaitForPicture(WhiteMode, &picture)) << "LOOP did not step to RepeatAll";
  before = Listen(wav);
  Click(kPlay[0], kPlay[1]);
  EXPECT_TRUE(WaitForPicture(
      [](const Picture& p) { return Green(p) && HighlightedRow(p, kListX, kListWidth, 6) == 0; },
      &picture))
      << "RepeatAll did not wrap to the first song";
  Sound wrapping;
  for (double until = Now() + kWaitSeconds; Now() < until; SleepMs(50)) {
    wrapping = Listen(wav);
    if (wrapping.After(before.seconds).size() >= 3) break;
  }
  ASSERT_GE(wrapping.After(before.seconds).size(), 3u) << "the second song never started";
  Click(kStop[0], kStop[1]);
  ASSERT_TRUE(WaitForPicture([](const Picture& p) { return Blue(p) && SilverMode(p); }, &picture))
      << "STOP did not show on the panel";
  double stoppedAt = Listen(wav).seconds;
  Sound stopped;
  for (double until = Now() + kWaitSeconds; Now() < until; SleepMs(100)) {
    stopped = Listen(wav);
    if (stopped.seconds >= stoppedAt + 1.0) break;
  }
  ASSERT_GE(stopped.seconds, stoppedAt + 1.0) << "the sink stopped writing";
  heard = stopped.After(before.seconds);
  ASSERT_EQ(heard.size(), 3u) << "the last song, the first, and the second cut by STOP";
  EXPECT_EQ(SongOfLength(heard[0].Length()), 3) << "PLAY starts the selected, last song";
  EXPECT_EQ(SongOfLength(heard[1].Length()), 0) << "then the list wraps to its first";
  EXPECT_LT(heard[2].Length(), kSongs[1].tone - 0.3) << "STOP cuts the second song short";
  EXPECT_LE(heard[2].end, stoppedAt + 0.3) << "no sound after STOP";

  // Random: PLAY picks a song and selects it; the song heard is that one.
  for (int press = 0; press < 3; press++) Click(kLoop[0], kLoop[1]);
  ASSERT_TRUE(WaitForPicture(WhiteMode, &picture)) << "LOOP did not step to Random";
  before = Listen(wav);
  Click(kPlay[0], kPlay[1]);
  ASSERT_TRUE(WaitForPicture(Green, &picture)) << "PLAY in Random did not start";
  // The selection as two pictures in a row show it, so that a list box
  // painted a moment after the panel is not misread.
  int picked = -1;
  for (double until = Now() + kWaitSeconds; Now() < until && picked < 0;) {
    int seen = HighlightedRow(picture, kListX, kListWidth, 6);
    SleepMs(200);
    picture = Shot("random");
    if (seen >= 0 && Green(picture) && HighlightedRow(picture, kListX, kListWidth, 6) == seen) picked = seen;
  }
  ASSERT_GE(picked, 0) << "Random selected no item";
  Sound random = WaitForStretches(wav, before.seconds, 1);
  heard = random.After(before.seconds);
  ASSERT_GE(heard.size(), 1u) << "Random played nothing";
  EXPECT_EQ(SongOfLength(heard[0].Length()), picked) << "the song heard is the item selected";
  Click(kStop[0], kStop[1]);
  EXPECT_TRUE(WaitForPicture([](const Picture& p) { return Blue(p) && SilverMode(p); }, &picture));

  EXPECT_EQ(CloseAndWait(), 0) << HostFileBytes(dir + "/program.log");
}

INSTANTIATE_TEST_SUITE_P(Players, SuiteEndToEnd,
                         ::testing::Values(PlayerCase{SONREL_V2_PROGRAM, "Sonrel Ver 2\\.06", "sonrel_v2"},
                                           PlayerCase{SONREL_DM_PROGRAM, "Sonrel DM Ver 1\\.00", "sonrel_dm"}),
                         [](const ::testing::TestParamInfo<PlayerCase>& info) {
                           return std::string(info.param.picture);
                         });

}  // namespace
