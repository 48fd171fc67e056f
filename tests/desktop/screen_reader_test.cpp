// The programs as a screen reader meets them (the session: reader_session.h),
// read and operated by a small reader (reader_client.py, on pyatspi) that
// checks the tree exactly: the controls' roles, names, states, actions and
// places, the panel a status bar in Japanese with its hidden notice; a
// player opened, played, its mode changed and stopped through the reader,
// heard in its WAV file and read on its panel; a list made in the editor and
// played to its end in a player through the reader; a message box read and
// answered; and the keys a focused control answers, one case a key. What a
// user hears through Orca itself is orca_test.cpp's.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/desktop/desktop_programs.h"
#include "tests/desktop/reader_session.h"
#include "tests/support/child_process.h"
#include "tests/support/fixture_midi.h"
#include "tests/support/display_fixture.h"
#include "tests/support/scratch_files.h"
#include "tests/support/sound_stretches.h"
#include "tests/support/windows_path.h"
#include "tests/support/x_close.h"
#include "tests/support/x_window.h"

namespace {

using namespace reader_session;

// One object of the tree as the reader prints it.
struct Node {
  int depth = 0;
  std::string role, name, states, actions, locale, text;
  int x = 0, y = 0, width = 0, height = 0;
  bool Has(const std::string& state) const { return ("," + states + ",").find("," + state + ",") != std::string::npos; }
};

std::vector<Node> Nodes(const std::vector<std::string>& lines) {
  std::vector<Node> nodes;
  for (const std::string& line : lines) {
    if (line.compare(0, 5, "node ") != 0) continue;
    std::vector<std::string> f = Split(line.substr(5), '|');
    if (f.size() < 6) continue;
    Node node;
    node.depth = atoi(f[0].c_str());
    node.role = f[1];
    node.name = f[2];
    node.states = f[3];
    node.actions = f[4];
    if (f.size() > 6) node.locale = f[6];
    if (f.size() > 7) node.text = f[7];
    std::vector<std::string> e = Split(f[5], ',');
    if (e.size() == 4) {
      node.x = atoi(e[0].c_str());
      node.y = atoi(e[1].c_str());
      node.width = atoi(e[2].c_str());
      node.height = atoi(e[3].c_str());
    }
    nodes.push_back(node);
  }
  return nodes;
}

const Node* FindNode(const std::vector<Node>& nodes, const std::string& role, const std::string& name) {
  for (const Node& node : nodes)
    if (node.role == role && node.name == name) return &node;
  return nullptr;
}


// ------------------------------------------------------------------ the tree
struct ControlCase {
  const char* role;
  const char* name;
  int x, y, width, height;  // client coordinates, unscaled
};

const ControlCase kPlayerControls[] = {
    {"push button", "PLAY", 0, 0, 64, 32},       {"push button", "STOP", 64, 0, 64, 32},
    {"push button", "LOOP", 128, 0, 64, 32},     {"push button", "MIDI OPEN", 0, 32, 96, 32},
    {"push button", "LIST OPEN", 96, 32, 96, 32}, {"list", "", 192, 0, 168, 104},
};
const ControlCase kEditorControls[] = {
    {"list", "", 0, 0, 320, 192},           {"push button", "ADD", 0, 208, 64, 32},
    {"push button", "DEL", 64, 208, 64, 32}, {"push button", "OK", 128, 208, 64, 32},
    {"push button", "OPEN", 192, 208, 64, 32}, {"push button", "CLOSE", 256, 208, 64, 32},
};

class ReaderTreeTest : public ScreenReaderTest, public ::testing::WithParamInterface<std::tuple<ProgramCase, int>> {};

TEST_P(ReaderTreeTest, EveryControlWithItsRoleNameStatesActionAndPlace) {
  const ProgramCase& c = std::get<0>(GetParam());
  int scale = std::get<1>(GetParam());
  ASSERT_NO_FATAL_FAILURE(Launch(c, {"SONREL_AUDIO=none", "GDK_SCALE=" + std::to_string(scale)}));
  std::vector<Node> nodes = Nodes(Read(c.player ? std::vector<std::string>{"panel", "tree"} : std::vector<std::string>{"tree"}));
  XWindowFacts facts;
  ASSERT_TRUE(ReadXWindow(xvfb.name, strtoul(window.c_str(), nullptr, 10), &facts));

  const Node* frame = FindNode(nodes, "frame", c.title);
  ASSERT_NE(frame, nullptr) << "no frame named by the title";
  std::vector<ControlCase> controls(c.player ? std::begin(kPlayerControls) : std::begin(kEditorControls),
                                    c.player ? std::end(kPlayerControls) : std::end(kEditorControls));
  int buttons = 0, lists = 0;
  for (const Node& node : nodes) {
    buttons += node.role == "push button";
    lists += node.role == "list";
  }
  EXPECT_EQ(buttons, 5);
  EXPECT_EQ(lists, 1);
  for (const ControlCase& control : controls) {
    SCOPED_TRACE(control.name);
    const Node* node = FindNode(nodes, control.role, control.name);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->depth, frame->depth + 2);  // frame, drawing area, control
    for (const char* state : {"enabled", "sensitive", "visible", "showing", "focusable"}) EXPECT_TRUE(node->Has(state)) << state;
    EXPECT_FALSE(node->Has("focused"));  // nothing has been clicked yet
    EXPECT_EQ(node->actions, std::string(control.role) == "push button" ? "click" : "");
    // Where the control shows on the screen, in the screen's pixels.
    EXPECT_EQ(node->x, facts.x + scale * control.x);
    EXPECT_EQ(node->y, facts.y + scale * control.y);
    EXPECT_EQ(node->width, scale * control.width);
    EXPECT_EQ(node->height, scale * control.height);
  }
  int panels = 0, notices = 0;
  for (const Node& node : nodes) {
    panels += node.role == "status bar";
    notices += node.role == "notification";
  }
  if (c.player) {
    // The panel, as it was drawn: the play mode and STOP; no title yet. Its
    // notice is hidden and takes no room until the panel changes.
    ASSERT_EQ(panels, 1);
    ASSERT_EQ(notices, 1);
    const Node* panel = nullptr;
    const Node* notice = nullptr;
    for (const Node& node : nodes) {
      if (node.role == "status bar") panel = &node;
      if (node.role == "notification") notice = &node;
    }
    EXPECT_EQ(panel->text, "\xE7\xB9\xB0\xE3\x82\x8A\xE8\xBF\x94\xE3\x81\x97 OFF STOP");  // 繰り返し OFF STOP
    EXPECT_EQ(panel->name, panel->text);
    EXPECT_EQ(panel->locale, "ja_JP");
    EXPECT_GE(panel->y, facts.y + scale * 64);  // within the panel under the buttons
    EXPECT_EQ(notice->depth, panel->depth + 1);
    EXPECT_FALSE(notice->Has("showing"));
    EXPECT_EQ(notice->width, 0);
  } else {
    EXPECT_EQ(panels + notices, 0);  // the editor draws no text of its own
  }
  EXPECT_EQ(CloseAndWait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Programs, ReaderTreeTest, ::testing::Combine(::testing::ValuesIn(kPrograms), ::testing::Values(1, 2)),
                         [](const ::testing::TestParamInfo<std::tuple<ProgramCase, int>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_scale" +
                                  std::to_string(std::get<1>(info.param));
                         });

// ------------------------------------------------------------------ a player end to end
const char kRepeatOne[] = "\xE3\x83\xAA\xE3\x83\x94\xE3\x83\xBC\xE3\x83\x88\xEF\xBC\x91";  // リピート１
const char kRepeatAll[] = "\xE3\x83\xAA\xE3\x83\x94\xE3\x83\xBC\xE3\x83\x88" "ALL";       // リピートALL
const char kOff[] = "\xE7\xB9\xB0\xE3\x82\x8A\xE8\xBF\x94\xE3\x81\x97 OFF";                // 繰り返し OFF

class ReaderPlayerTest : public ScreenReaderTest, public ::testing::WithParamInterface<ProgramCase> {
 protected:
  std::vector<Stretch> Heard(double* seconds) { return SoundStretches(HostFileBytes(dir + "/sound.wav"), seconds); }
};

TEST_P(ReaderPlayerTest, OpenedSelectedPlayedLoopedAndStoppedThroughTheReader) {
  const ProgramCase& c = GetParam();
  // Two songs told apart by their tones: the second is the long one.
  std::string first = dir + "/short_tone.mid", second = dir + "/long_tone.mid", list = dir + "/two.snl";
  WriteHostFile(first, ToneSong(0.4, 0.6, 60));
  WriteHostFile(second, ToneSong(1.6, 0.6, 67));
  WriteHostFile(list, ListBytes({WindowsPath(first), WindowsPath(second)}));
  WriteHostFile(dir + "/answers.txt", "file " + WindowsPath(list) + "\n");
  ASSERT_NO_FATAL_FAILURE(Launch(c, {"SONREL_AUDIO=wav:" + dir + "/sound.wav",
                                     "SONREL_DIALOG_ANSWERS=" + dir + "/answers.txt"}));
  // LIST OPEN through its action; the second song selected through the
  // list's selection; PLAY through its action: the panel says PLAY and the
  // second song's title.
  std::vector<std::string> said =
      Read({"do:LIST OPEN", "items:2", "select:1", "selected:1", "do:PLAY", "text:long_tone.mid", "tree"});
  std::vector<Node> nodes = Nodes(said);
  const Node* play = FindNode(nodes, "push button", "PLAY");
  ASSERT_NE(play, nullptr);
  EXPECT_TRUE(play->Has("focused"));  // a click takes the focus, the reader's too
  const Node* item = FindNode(nodes, "list item", "long_tone.mid");
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->Has("selected"));
  EXPECT_TRUE(item->Has("selectable"));
  EXPECT_EQ(item->actions, "click");
  bool panel = false;
  for (const Node& node : nodes)
    panel = panel || (node.role == "status bar" && node.text == std::string(kOff) + " PLAY\\nlong_tone.mid");
  EXPECT_TRUE(panel) << "the panel does not read the mode, PLAY and the title";

  // What PLAY played is the selected song: the long tone.
  double seconds = 0;
  std::vector<Stretch> heard;
  for (double until = Now() + kWaitSeconds; Now() < until; SleepMs(100)) {
    heard = Heard(&seconds);
    if (!heard.empty() && seconds > heard[0].end + 0.3) break;
  }
  ASSERT_FALSE(heard.empty()) << "PLAY through the reader played nothing";
  EXPECT_NEAR(heard[0].Length(), 1.6 + 0.1, 0.3) << "not the selected song";

  // LOOP steps the mode, STOP stops: each read on the panel as it changes.
  Read({"do:LOOP", std::string("text:") + kRepeatOne, "do:LOOP", std::string("text:") + kRepeatAll, "do:STOP",
        std::string("text:") + kOff + " STOP"});
  double stoppedAt = 0;
  Heard(&stoppedAt);
  double after = stoppedAt;
  std::vector<Stretch> later;
  for (double until = Now() + kWaitSeconds; Now() < until && after < stoppedAt + 1.5; SleepMs(100)) later = Heard(&after);
  for (const Stretch& s : later) EXPECT_LT(s.start, stoppedAt + 0.1) << "sound began after STOP";
  EXPECT_EQ(CloseAndWait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Players, ReaderPlayerTest, ::testing::Values(kPrograms[0], kPrograms[1]),
                         [](const ::testing::TestParamInfo<ProgramCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ the editor end to end
TEST_F(ScreenReaderTest, AListMadeInTheEditorAndPlayedInAPlayerThroughTheReader) {
  std::string songs = dir + "/songs";
  mkdir(songs.c_str(), 0777);
  WriteHostFile(songs + "/a.mid", ToneSong(0.4, 0.6, 60));
  WriteHostFile(songs + "/b.mid", ToneSong(0.4, 0.6, 64));
  WriteHostFile(songs + "/c.mid", ToneSong(1.6, 0.6, 67));
  std::string made = dir + "/made.snl";
  WriteHostFile(dir + "/answers.txt",
                "files " + WindowsPath(songs) + "\\|a.mid|b.mid|c.mid\nfile " + WindowsPath(made) + "\n");
  ASSERT_NO_FATAL_FAILURE(Launch(kPrograms[2], {"SONREL_AUDIO=none", "SONREL_DIALOG_ANSWERS=" + dir + "/answers.txt"}));
  // ADD, the first entry picked by its own action, DEL, OK: saved.
  std::vector<std::string> said = Read({"do:ADD", "items:3", "item:0", "selected:0", "focused:a.mid", "do:DEL",
                                        "items:2", "do:OK"});
  std::vector<std::string> items;
  for (const std::string& line : said)
    if (line.compare(0, 5, "item ") == 0) items.push_back(line.substr(5));
  EXPECT_EQ(items, (std::vector<std::string>{"a.mid", "b.mid", "c.mid", "b.mid", "c.mid"}));
  std::string expected = ListBytes({WindowsPath(songs + "/b.mid"), WindowsPath(songs + "/c.mid")});
  for (double until = Now() + kWaitSeconds; HostFileBytes(made) != expected && Now() < until;) SleepMs(50);
  EXPECT_EQ(HostFileBytes(made), expected);
  // CLOSE through the reader ends the program.
  Read({"do:CLOSE"});
  EXPECT_EQ(ExitWithin(program, kWaitSeconds), 0);
  program = -1;

  // The list in a player: opened, its last song picked and played, its
  // title read on the panel and its tone heard.
  WriteHostFile(dir + "/answers.txt", "file " + WindowsPath(made) + "\n");
  std::string wav = dir + "/sound.wav";
  ASSERT_NO_FATAL_FAILURE(
      Launch(kPrograms[0], {"SONREL_AUDIO=wav:" + wav, "SONREL_DIALOG_ANSWERS=" + dir + "/answers.txt"}));
  // The last song of a list played once: its end stops the list, and the
  // panel says STOP, heard by the reader that has listened all along.
  Read({"do:LIST OPEN", "items:2", "item:1", "selected:1", "do:PLAY", "text:c.mid", std::string("text:") + kOff + " STOP"});
  double seconds = 0;
  std::vector<Stretch> heard;
  for (double until = Now() + kWaitSeconds; Now() < until; SleepMs(100)) {
    heard = SoundStretches(HostFileBytes(wav), &seconds);
    if (!heard.empty() && seconds > heard[0].end + 0.3) break;
  }
  ASSERT_FALSE(heard.empty()) << "the player played nothing";
  EXPECT_NEAR(heard[0].Length(), 1.6 + 0.1, 0.3) << "not the song picked";
  EXPECT_EQ(CloseAndWait(), 0);
}

// ------------------------------------------------------------------ message boxes
TEST_F(ScreenReaderTest, AMessageBoxIsReadAndAnsweredThroughTheReader) {
  // No soundfont: the DirectMusic player says so in a box and closes.
  ASSERT_NO_FATAL_FAILURE(
      Launch(kPrograms[1], {"SONREL_AUDIO=none", "SONREL_SOUNDFONT=" + dir + "/no such soundfont.sf2"}));
  std::vector<std::string> said = Read({"alert:Direct Music setup error", "do:OK"});
  std::vector<std::string> buttons;
  for (const std::string& line : said)
    if (line.compare(0, 7, "button ") == 0) buttons.push_back(line.substr(7));
  EXPECT_EQ(buttons, (std::vector<std::string>{"OK"}));
  EXPECT_EQ(ExitWithin(program, kWaitSeconds), 0);
  program = -1;
}

// ------------------------------------------------------------------ the keyboard
// Each key on a control that has the focus, as a user presses it: the
// reader sees the selection move (with its event) or the button pressed.
struct KeyCase {
  const char* key;       // xdotool's name
  const char* focus;     // "list" or a button's name
  int selected;          // the list's selection after it, from item 15 of 30
  int items;             // the list's length after it
};

const KeyCase kKeys[] = {
    {"Up", "list", 14, 30},     {"Down", "list", 16, 30},      {"Left", "list", 14, 30},
    {"Right", "list", 16, 30},  {"Home", "list", 0, 30},       {"End", "list", 29, 30},
    {"Page_Up", "list", 4, 30}, {"Page_Down", "list", 26, 30},      {"space", "DEL", -1, 29},
    {"Return", "DEL", -1, 29},
};

class ReaderKeyTest : public ScreenReaderTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ReaderKeyTest, AFocusedControlAnswersTheKey) {
  const KeyCase& k = GetParam();
  std::string songs = dir + "/songs";
  mkdir(songs.c_str(), 0777);
  std::string answer = "files " + WindowsPath(songs) + "\\";
  for (int i = 0; i < 30; ++i) {
    char name[32];
    snprintf(name, sizeof name, "song%02d.mid", i);
    WriteHostFile(songs + "/" + name, FixtureMidi(1));
    answer += std::string("|") + name;
  }
  WriteHostFile(dir + "/answers.txt", answer + "\n");
  ASSERT_NO_FATAL_FAILURE(Launch(kPrograms[2], {"SONREL_AUDIO=none", "SONREL_DIALOG_ANSWERS=" + dir + "/answers.txt"}));
  ASSERT_TRUE(FocusWindow(xvfb.name, window, kWaitSeconds));
  // Picking item 15 through the reader gives the list the focus, as a click does.
  Read({"do:ADD", "items:30", "select:15", "selected:15"});
  std::vector<std::string> steps;
  if (std::string(k.focus) != "list") steps = {std::string("focus:") + k.focus, std::string("focused:") + k.focus};
  steps.push_back(std::string("key:") + k.key);
  steps.push_back("items:" + std::to_string(k.items));
  if (k.selected >= 0) steps.push_back("selected:" + std::to_string(k.selected));
  Read(steps);
  EXPECT_EQ(CloseAndWait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, ReaderKeyTest, ::testing::ValuesIn(kKeys),
                         [](const ::testing::TestParamInfo<KeyCase>& info) {
                           return std::string(info.param.key) + "_on_" +
                                  (std::string(info.param.focus) == "list" ? "list" : info.param.focus);
                         });

}  // namespace
