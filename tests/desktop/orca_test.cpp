// The programs as a blind user hears them through Debian's own screen
// reader: Orca on the case's private session (bus, AT-SPI registry, Xvfb,
// openbox), speaking through speech-dispatcher's dummy output, its debug
// log read for what it says (its SPEECH OUTPUT lines). The user's keys are
// pressed with xdotool: Orca's flat review on the keypad (desktop layout:
// Insert+KP_Home the top, KP_Page_Up the next line, KP_Right the next word,
// KP_Divide a click on it), Escape in the file chooser. One case a row,
// each its own session, so that the cases run side by side.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/desktop/desktop_programs.h"
#include "tests/desktop/reader_session.h"
#include "tests/support/child_process.h"
#include "tests/support/fixture_midi.h"
#include "tests/support/scratch_files.h"
#include "tests/support/windows_path.h"
#include "tests/support/x_window.h"

namespace {

using namespace reader_session;

const char kOrca[] = "/usr/bin/orca";

// Only what the cases rely on: one desktop, openbox's defaults otherwise.
const char kOpenboxConfig[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
    "  <desktops><number>1</number></desktops>\n"
    "</openbox_config>\n";

// What each case starts with: a program, and for a player a list of songs
// the scripted file dialog gives LIST OPEN (none: the real file chooser).
enum Songs { kNoList, kThreeSongs, kOneShortSong };

// Steps: "key:KEYS" presses keys as a user does; "hear:WORDS" waits until
// Orca says WORDS after what it said before (in order); "once:WORDS" is a
// hear after which Orca does not say WORDS again; "items:N" waits (through
// our own reader) until the list holds N songs, "chosen:N" until song N
// is selected (what Orca says of a click races with its own mouse events:
// it may take the clicked item as its focus silently); "review:" begins flat
// review afresh (KP_Subtract, twice when it left the review the first time).
struct OrcaCase {
  const char* name;
  int program;  // in kPrograms
  Songs songs;
  std::vector<std::string> extra;  // more of the program's environment
  std::vector<const char*> steps;
};

// The flat review's way to LIST OPEN and a click on it.
#define OPEN_THE_LIST                                                                                    \
  "hear:Sonrel Ver 2.06 frame", "key:Insert+KP_Home", "key:KP_Page_Up", "key:KP_Right", "key:KP_Right", \
      "hear:LIST", "key:KP_Divide"
// Flat review shows the window as it was when it began: begun afresh once
// the songs are in, it shows them.
#define REVIEW_AGAIN "review:"

const OrcaCase kOrcaCases[] = {
    {"PlayerWindowWithItsTitle", 0, kNoList, {}, {"hear:Sonrel Ver 2.06 frame"}},
    {"DmPlayerWindowWithItsTitle", 1, kNoList, {}, {"hear:Sonrel DM Ver 1.00 frame"}},
    {"EditorWindowWithItsTitle", 2, kNoList, {}, {"hear:Sonrel List Ver 1.11 frame"}},
    {"PlayerReadByFlatReview", 0, kNoList, {},
     {"hear:Sonrel Ver 2.06 frame", "key:Insert+KP_Home", "hear:PLAY STOP LOOP", "key:KP_Page_Up",
      "hear:MIDI OPEN LIST OPEN list",
      "key:KP_Page_Up", "hear:\xE7\xB9\xB0\xE3\x82\x8A\xE8\xBF\x94\xE3\x81\x97 OFF STOP", "key:Insert+KP_Home",
      "key:KP_Begin", "hear:PLAY", "key:KP_Right", "hear:STOP", "key:KP_Right", "hear:LOOP"}},
    {"EditorReadByFlatReview", 2, kNoList, {},
     {"hear:Sonrel List Ver 1.11 frame", "key:Insert+KP_Home", "hear:list", "key:KP_Page_Up",
      "hear:ADD DEL OK OPEN CLOSE"}},
    {"AListOpenedThroughTheDialogAndItsSongsRead", 0, kThreeSongs, {},
     {OPEN_THE_LIST, "items:3", REVIEW_AGAIN, "key:Insert+KP_Home", "hear:PLAY STOP LOOP", "key:KP_Page_Up",
      "hear:a.mid", "key:KP_Page_Up", "hear:b.mid", "key:KP_Page_Up", "hear:MIDI OPEN LIST OPEN", "key:KP_Page_Up",
      "hear:c.mid"}},
    {"PlaySaysTheModeTheStateAndTheTitle", 0, kThreeSongs, {},
     {OPEN_THE_LIST, "items:3", REVIEW_AGAIN, "key:Insert+KP_Home", "key:KP_Page_Up", "key:KP_Page_Up",
      "hear:b.mid", "key:KP_Divide", "chosen:1", "key:Insert+KP_Home", "key:KP_Begin", "hear:PLAY",
      "key:KP_Divide", "once:OFF PLAY b.mid"}},
    {"LoopSaysTheNewMode", 0, kNoList, {},
     {"hear:Sonrel Ver 2.06 frame", "key:Insert+KP_Home", "key:KP_Begin", "key:KP_Right", "key:KP_Right", "hear:LOOP",
      "key:KP_Divide",
      "once:\xE3\x83\xAA\xE3\x83\x94\xE3\x83\xBC\xE3\x83\x88\xEF\xBC\x91 STOP"}},  // リピート１ STOP
    {"TheListsEndSaysStop", 0, kOneShortSong, {},
     {OPEN_THE_LIST, "items:1", REVIEW_AGAIN, "key:Insert+KP_Home", "key:KP_Begin", "hear:PLAY",
      "key:KP_Divide", "hear:OFF PLAY a.mid", "once:\xE7\xB9\xB0\xE3\x82\x8A\xE8\xBF\x94\xE3\x81\x97 OFF STOP"}},
    {"AMessageBoxSaysItsCaptionAndText", 1, kNoList, {"SONREL_SOUNDFONT=/nonexistent/no such soundfont.sf2"},
     {"hear:alert setup error", "hear:Direct Music setup error", "hear:OK push button"}},
    {"TheFocusedControlIsSaidAfterTheFileDialogCloses", 0, kNoList, {},
     {OPEN_THE_LIST, "hear:Files", "key:Escape", "hear:Sonrel Ver 2.06 frame", "hear:LIST OPEN push button"}},
};

void PrintTo(const OrcaCase& c, std::ostream* out) { *out << c.name; }

DisplaySettings OrcaDisplaySettings() { return ReaderDisplaySettings({"xdotool", "dbus-daemon", "openbox"}); }

class OrcaTest : public ScreenReaderTest, public ::testing::WithParamInterface<OrcaCase> {
 protected:
  OrcaTest() : ScreenReaderTest(OrcaDisplaySettings()) {}

  void SetUp() override {
    ScreenReaderTest::SetUp();
    if (IsSkipped() || HasFatalFailure() || !DisplayReady()) return;
    if (access(kOrca, X_OK) != 0) GTEST_SKIP() << "orca is not installed";
    WriteHostFile(dir + "/rc.xml", kOpenboxConfig);
    mkdir((dir + "/config").c_str(), 0700);
    manager = SpawnLoggedChild({"openbox", "--config-file", dir + "/rc.xml"},
                               Environment({"XDG_CONFIG_HOME=" + dir + "/config"}), dir + "/openbox.log");
    ASSERT_GT(manager, 0);
    std::string name;
    for (double until = Now() + kWaitSeconds; Now() < until && name.empty(); SleepMs(50))
      name = WindowManagerName(xvfb.name);
    ASSERT_EQ(name, "Openbox") << HostFileBytes(dir + "/openbox.log");
    orca = SpawnLoggedChild({kPython, SONREL_ORCA_LAUNCH, dir + "/orca.log"}, Environment({}), dir + "/orca.out");
    ASSERT_GT(orca, 0);
    // Orca is up once it has said so.
    ASSERT_TRUE(Hear("Screen reader on")) << Said();
  }

  void TearDown() override {
    for (pid_t* child : {&orca, &manager})
      if (*child > 0) {
        kill(*child, SIGTERM);
        if (ExitWithin(*child, 10) < 0) {
          kill(*child, SIGKILL);
          ExitWithin(*child, 10);
        }
        *child = -1;
      }
    ScreenReaderTest::TearDown();
  }

  // Everything Orca said so far, one utterance each (the lines of a
  // multi-line one joined by spaces, as they are spoken).
  std::vector<std::string> Spoken() {
    std::vector<std::string> spoken;
    const std::string mark = "SPEECH OUTPUT: '";
    bool inside = false;
    for (const std::string& line : Split(HostFileBytes(dir + "/orca.log"), '\n')) {
      size_t at = line.find(mark);
      if (at != std::string::npos) {
        spoken.push_back(line.substr(at + mark.size()));
        inside = true;
      } else if (inside && line.compare(0, 1, " ") == 0) {
        size_t text = line.find_first_not_of(' ');
        spoken.back() += " " + (text == std::string::npos ? "" : line.substr(text));
      } else {
        inside = false;
      }
    }
    return spoken;
  }

  // What Orca said, what it was doing last (the end of its debug log: a
  // case that heard nothing shows whether Orca saw the program's events at
  // all) and what the program said.
  std::string Said() {
    std::string all;
    for (const std::string& line : Spoken()) all += "  " + line + "\n";
    std::vector<std::string> log = Split(HostFileBytes(dir + "/orca.log"), '\n');
    std::string last;
    for (size_t i = log.size() > kLogLinesShown ? log.size() - kLogLinesShown : 0; i < log.size(); ++i)
      last += "  " + log[i].substr(0, 300) + "\n";
    return "Orca said:\n" + all + "the end of Orca's log:\n" + last + "the program said:\n" +
           HostFileBytes(dir + "/program.log");
  }
  static const size_t kLogLinesShown = 60;

  // Waits until Orca says `words` after the line heard last; moves on past it.
  bool Hear(const std::string& words) {
    for (double until = Now() + kWaitSeconds; Now() < until; SleepMs(50)) {
      std::vector<std::string> spoken = Spoken();
      for (size_t i = heard; i < spoken.size(); ++i)
        if (spoken[i].find(words) != std::string::npos) {
          heard = i + 1;
          return true;
        }
    }
    return false;
  }

  bool HearEither(const std::string& one, const std::string& other) {
    for (double until = Now() + kWaitSeconds; Now() < until; SleepMs(50)) {
      std::vector<std::string> spoken = Spoken();
      for (size_t i = heard; i < spoken.size(); ++i)
        if (spoken[i].find(one) != std::string::npos || spoken[i].find(other) != std::string::npos) {
          heard = i + 1;
          return true;
        }
    }
    return false;
  }

  size_t Times(const std::string& words, size_t from) {
    std::vector<std::string> spoken = Spoken();
    size_t count = 0;
    for (size_t i = from; i < spoken.size(); ++i) count += spoken[i].find(words) != std::string::npos;
    return count;
  }

  void Press(const std::string& keys) {
    std::vector<std::string> arguments = {"xdotool", "key"};
    for (const std::string& key : Split(keys, ' ')) arguments.push_back(key);
    pid_t press = SpawnLoggedChild(arguments, Environment({}), dir + "/xdotool.log");
    ASSERT_EQ(press > 0 ? WaitExit(press, kWaitSeconds) : -1, 0) << HostFileBytes(dir + "/xdotool.log");
    // Orca takes a key pressed again within half a second as a double
    // press (spell the word, read the status bar): each press is one.
    SleepMs(700);
  }

  pid_t orca = -1, manager = -1;
  size_t heard = 0;
};

TEST_P(OrcaTest, OrcaSaysIt) {
  const OrcaCase& c = GetParam();
  std::vector<std::string> extra = {"SONREL_AUDIO=none"};
  if (c.songs != kNoList) {
    std::string songs = dir + "/songs";
    mkdir(songs.c_str(), 0777);
    std::vector<std::string> paths;
    const char* names[] = {"a.mid", "b.mid", "c.mid"};
    int count = c.songs == kThreeSongs ? 3 : 1;
    for (int i = 0; i < count; ++i) {
      std::string path = songs + "/" + names[i];
      // Long enough to be heard playing; the one short song ends soon.
      WriteHostFile(path, c.songs == kThreeSongs ? ToneSong(20, 0.5, 60 + i) : ToneSong(0.5, 0.3, 60));
      paths.push_back(WindowsPath(path));
    }
    WriteHostFile(dir + "/list.snl", ListBytes(paths));
    WriteHostFile(dir + "/answers.txt", "file " + WindowsPath(dir + "/list.snl") + "\n");
    extra.push_back("SONREL_DIALOG_ANSWERS=" + dir + "/answers.txt");
  }
  for (const std::string& item : c.extra) extra.push_back(item);
  ASSERT_NO_FATAL_FAILURE(Launch(kPrograms[c.program], extra, false));
  for (const char* step : c.steps) {
    std::string s = step, kind = s.substr(0, s.find(':')), argument = s.substr(s.find(':') + 1);
    SCOPED_TRACE(s);
    if (kind == "key") {
      ASSERT_NO_FATAL_FAILURE(Press(argument));
    } else if (kind == "review") {
      ASSERT_NO_FATAL_FAILURE(Press("KP_Subtract"));
      ASSERT_TRUE(HearEither("Entering flat review", "Leaving flat review")) << Said();
      if (Spoken()[heard - 1].find("Leaving") != std::string::npos) {
        ASSERT_NO_FATAL_FAILURE(Press("KP_Subtract"));
        ASSERT_TRUE(Hear("Entering flat review")) << Said();
      }
    } else if (kind == "items" || kind == "chosen") {
      Read({s});
      ASSERT_FALSE(HasFailure());
    } else {
      size_t from = heard;
      ASSERT_TRUE(Hear(argument)) << Said();
      if (kind == "once") {
        // Said once for one change: nothing says it again soon after.
        SleepMs(1500);
        EXPECT_EQ(Times(argument, from), 1u) << Said();
      }
    }
  }
  ExpectTheBridgeListened();
}

INSTANTIATE_TEST_SUITE_P(Orca, OrcaTest, ::testing::ValuesIn(kOrcaCases),
                         [](const ::testing::TestParamInfo<OrcaCase>& info) { return std::string(info.param.name); });

}  // namespace
