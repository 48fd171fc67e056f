// Faults as either player meets them, through the shell's real window
// procedure: a list file that vanished between the dialog and the open, a
// list file that another process holds open, a MIDI file that vanished
// before MIDI OPEN's play, and names that are no file (a FIFO, a socket, a
// device, a folder, links to nothing and to a FIFO). Built once for each player (FAULTS_DM selects
// sonrel_dm's engine).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/linux/plat_sound.h"
#include "platform/testhooks.h"
#include "player/player_shell.h"
#include "player/player_state.h"
#include "player/player_variant.h"
#include "tests/system/faults/fault_support.h"

// Each player's cases carry its name, so both executables' cases can be told
// apart (and the DirectMusic ones picked out).
#ifdef FAULTS_DM
#define PlayerFaultTest DmPlayerFaultTest
#define ListVanishTest DmListVanishTest
#define NonFileTest DmNonFileTest
#define FAULTS_PREFIX DmFaults
#include "engine_dm/dm_engine.h"
const PlayerVariant faultsVariant = {"Sonrel_DM", "Sonrel DM Ver 1.00", 1, WM_SEGMENT_END, 0, 0,
                                     {DmStart, DmPlayFile, DmReplay, DmStop, DmShutdown}};
#else
#define PlayerFaultTest V2PlayerFaultTest
#define ListVanishTest V2ListVanishTest
#define NonFileTest V2NonFileTest
#define FAULTS_PREFIX V2Faults
#include "engine_mci/mci_engine.h"
const PlayerVariant faultsVariant = {"Sonrel", "Sonrel Ver 2.06", 0, MM_MCINOTIFY, 1, 1,
                                     {MciStart, MciPlayFile, MciReplay, MciStop, MciShutdown}};
#endif

// The names above are macros: expanded before the test macros paste them.
#define INSTANTIATE_EXPANDED(prefix, suite, ...) INSTANTIATE_TEST_SUITE_P(prefix, suite, __VA_ARGS__)
#define TEST_P_EXPANDED(suite, name) TEST_P(suite, name)

namespace {

// "ファイルアクセスエラー"
const char kFileAccessError[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x83\x41\x83\x4E\x83\x5A\x83\x58\x83\x47\x83\x89\x81\x5B";

class CloseSoundAtEnd : public ::testing::Environment {
 public:
  void TearDown() override { plat_sound::CloseOutput(); }
};
::testing::Environment* const closeSoundAtEnd =
    ::testing::AddGlobalTestEnvironment(new CloseSoundAtEnd);

// What a user can see of the player, to tell that a failed command changed
// nothing.
struct Seen {
  std::vector<std::string> items;
  int selected;
  int entryCount;
  int listLoaded;
  int playing;
  int playMode;
  std::string title;
  bool operator==(const Seen& o) const {
    return items == o.items && selected == o.selected && entryCount == o.entryCount &&
           listLoaded == o.listLoaded && playing == o.playing && playMode == o.playMode &&
           title == o.title;
  }
};

class PlayerFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    faultsVariant.engine.Shutdown();
    testhooks::ResetAll();
    dir = MakeScratchDir("player-faults");
    currentTitle[0] = 0;
    SeedRandom(2024);
    ASSERT_NE(OpenPlayerWindow(NULL, &faultsVariant), nullptr);
    testhooks::PumpMessages(0);
    ASSERT_EQ(UiState, UI_READY);
  }
  void TearDown() override {
    faultsVariant.engine.Shutdown();
    testhooks::PumpMessages(0);
  }

  void Press(int id) { SendMessageA(mainWindow, WM_COMMAND, (WPARAM)id, 0); }
  std::string Host(const std::string& name) { return dir + "/" + name; }
  std::string Song(const std::string& name, double seconds) {
    WriteHostFile(Host(name), FixtureMidi(seconds));
    return WindowsPath(Host(name));
  }
  std::string List(const std::string& name, const std::vector<std::string>& paths) {
    WriteHostFile(Host(name), ListBytes(paths));
    return WindowsPath(Host(name));
  }

  Seen Look() {
    Seen seen;
    for (const testhooks::ControlInfo& control : testhooks::ListControls(mainWindow))
      if (control.className == "LISTBOX") {
        seen.items = control.items;
        seen.selected = control.selected;
      }
    seen.entryCount = entryCount;
    seen.listLoaded = listLoaded;
    seen.playing = playing;
    seen.playMode = playMode;
    seen.title = currentTitle;
    return seen;
  }

  // A list of two songs loaded, the first playing in RepeatAll: the state a
  // failed LIST OPEN must leave alone.
  void PlayingList() {
    std::vector<std::string> songs = {Song("a.mid", 5), Song("b.mid", 5)};
    testhooks::QueueDialogFile(List("old.snl", songs));
    Press(ID_LIST_OPEN);
    ASSERT_EQ(entryCount, 2);
    Press(ID_LOOP);
    Press(ID_LOOP);
    Press(ID_PLAY);
    ASSERT_EQ(playing, 1);
    ASSERT_EQ(playMode, RepeatAll);
  }

  void ExpectOneFileErrorBox() {
    std::vector<testhooks::MessageBoxRecord> boxes = testhooks::MessageBoxesShown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, mainWindow);
    EXPECT_EQ(boxes[0].text, kFileAccessError);
    EXPECT_EQ(boxes[0].caption, "File error");
    EXPECT_EQ(boxes[0].type, (UINT)(MB_OK | MB_ICONERROR));
  }

  // Whether the engine is playing something now, as the layer sees it.
  int SongsStarted() {
#ifdef FAULTS_DM
    return testhooks::CallCount("PlaySegment");
#else
    int started = 0;
    for (const testhooks::MciCommand& command : testhooks::MciCommands())
      if (command.message == MCI_PLAY && command.result == 0) started++;
    return started;
#endif
  }

  std::string dir;
};

// The list file goes away (or turns into something that cannot be read as
// a file) after the dialog took it and before the player opens it.
struct VanishCase {
  const char* name;
  void (*vanish)(const std::string& hostPath);
};
const VanishCase kVanishCases[] = {
    {"Deleted", [](const std::string& p) { ASSERT_EQ(unlink(p.c_str()), 0); }},
    {"ReplacedByFolder",
     [](const std::string& p) {
       ASSERT_EQ(unlink(p.c_str()), 0);
       ASSERT_EQ(mkdir(p.c_str(), 0755), 0);
     }},
    {"FolderRemoved",
     [](const std::string& p) {
       std::string folder = p.substr(0, p.rfind('/'));
       ASSERT_EQ(system(("rm -rf '" + folder + "'").c_str()), 0);
     }},
};

class ListVanishTest : public PlayerFaultTest, public ::testing::WithParamInterface<VanishCase> {};

TEST_P_EXPANDED(ListVanishTest, ListOpenShowsTheErrorBoxAndChangesNothing) {
  PlayingList();
  int started = SongsStarted();
  std::string folder = Host("lists");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  std::string host = folder + "/new.snl";
  WriteHostFile(host, ListBytes({Song("c.mid", 1)}));
  Seen before = Look();
  testhooks::QueueDialogFile(WindowsPath(host));
  void (*vanish)(const std::string&) = GetParam().vanish;
  testhooks::SetDialogEpilogue([vanish, host] { vanish(host); });
  Press(ID_LIST_OPEN);
  ExpectOneFileErrorBox();
  EXPECT_EQ(UiState, UI_READY);
  EXPECT_TRUE(Look() == before);
  // The song that played goes on: nothing was stopped or started.
  EXPECT_EQ(SongsStarted(), started);
  // And the player still works: a good list loads.
  testhooks::QueueDialogFile(List("good.snl", {Song("d.mid", 1)}));
  Press(ID_LIST_OPEN);
  EXPECT_EQ(entryCount, 1);
  EXPECT_EQ(Look().items, std::vector<std::string>{"d.mid"});
}

INSTANTIATE_EXPANDED(FAULTS_PREFIX, ListVanishTest, ::testing::ValuesIn(kVanishCases),
                         [](const ::testing::TestParamInfo<VanishCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(PlayerFaultTest, ListHeldOpenByAnotherProcessShowsTheErrorBoxAndChangesNothing) {
  PlayingList();
  int started = SongsStarted();
  std::string held = List("held.snl", {Song("c.mid", 1), Song("d.mid", 1)});
  FileHolder holder;
  ASSERT_TRUE(holder.Hold(held));
  Seen before = Look();
  testhooks::QueueDialogFile(held);
  Press(ID_LIST_OPEN);
  ExpectOneFileErrorBox();
  EXPECT_EQ(UiState, UI_READY);
  EXPECT_TRUE(Look() == before);
  EXPECT_EQ(SongsStarted(), started);
  // Once the other program lets go, the same file loads.
  holder.Release();
  testhooks::QueueDialogFile(held);
  Press(ID_LIST_OPEN);
  EXPECT_EQ(entryCount, 2);
  EXPECT_EQ(Look().items, (std::vector<std::string>{"c.mid", "d.mid"}));
  EXPECT_EQ(testhooks::MessageBoxesShown().size(), 1u);
}

TEST_F(PlayerFaultTest, MidiFileThatVanishedBeforeMidiOpenPlaysNothing) {
  std::string song = Song("gone.mid", 1);
  std::string host = Host("gone.mid");
  testhooks::QueueDialogFile(song);
  testhooks::SetDialogEpilogue([host] { ASSERT_EQ(unlink(host.c_str()), 0); });
  Press(ID_MIDI_OPEN);
  // MIDI OPEN takes the name as chosen; the file is first needed at PLAY.
  EXPECT_EQ(entryCount, 1);
  Press(ID_PLAY);
  EXPECT_EQ(SongsStarted(), 0);
  // No song end ever comes for a song that never started.
  testhooks::PumpMessages(300);
  EXPECT_EQ(SongsStarted(), 0);
  EXPECT_TRUE(testhooks::MessageBoxesShown().empty());
  // Commands go on working; a file that is there plays.
  Press(ID_STOP);
  EXPECT_EQ(playing, 0);
  testhooks::QueueDialogFile(Song("here.mid", 1));
  Press(ID_MIDI_OPEN);
  Press(ID_PLAY);
  EXPECT_EQ(SongsStarted(), 1);
  EXPECT_STREQ(currentTitle, "here.mid");
}

// Names that are no file, chosen in the dialogs, turned into after the
// dialog took a real file, or stored in a list: every command returns at
// once with the player's own failure, and the window goes on working.
class NonFileTest : public PlayerFaultTest, public ::testing::WithParamInterface<NonFileKind> {
 protected:
  // Presses `id` under the hang guard, and checks that it came back in time.
  void PressInTime(int id, const char* command) {
    std::string what = std::string(command) + " on " + GetParam().name;
    double took = TimedCommand(what, [this, id] { Press(id); });
    EXPECT_LT(took, CommandBound()) << what;
  }
  // The player still plays a song that is there.
  void ExpectStillPlays() {
    Press(ID_STOP);
    EXPECT_EQ(playing, 0);
    int started = SongsStarted();
    testhooks::QueueDialogFile(Song("here.mid", 1));
    Press(ID_MIDI_OPEN);
    Press(ID_PLAY);
    EXPECT_EQ(SongsStarted(), started + 1);
    EXPECT_STREQ(currentTitle, "here.mid");
  }
};

TEST_P_EXPANDED(NonFileTest, ListOpenOfANameThatTurnedIntoItShowsTheErrorBox) {
  PlayingList();
  int started = SongsStarted();
  std::string host = Host("new.snl");
  WriteHostFile(host, ListBytes({Song("c.mid", 1)}));
  Seen before = Look();
  testhooks::QueueDialogFile(WindowsPath(host));
  NonFileKind kind = GetParam();
  testhooks::SetDialogEpilogue([kind, host] { ReplaceWithNonFile(kind, host); });
  PressInTime(ID_LIST_OPEN, "LIST OPEN");
  ExpectOneFileErrorBox();
  EXPECT_EQ(UiState, UI_READY);
  EXPECT_TRUE(Look() == before);
  EXPECT_EQ(SongsStarted(), started);
  testhooks::QueueDialogFile(List("good.snl", {Song("d.mid", 1)}));
  Press(ID_LIST_OPEN);
  EXPECT_EQ(Look().items, std::vector<std::string>{"d.mid"});
}

TEST_P_EXPANDED(NonFileTest, ListOpenRefusesItInTheDialog) {
  PlayingList();
  int started = SongsStarted();
  std::string why;
  ASSERT_TRUE(GetParam().make(Host("odd.snl"), &why)) << why;
  Seen before = Look();
  testhooks::QueueDialogFile(WindowsPath(Host("odd.snl")));
  PressInTime(ID_LIST_OPEN, "LIST OPEN");
  // A name that must exist as a file is refused before the program sees it.
  EXPECT_TRUE(testhooks::MessageBoxesShown().empty());
  EXPECT_EQ(UiState, UI_READY);
  EXPECT_TRUE(Look() == before);
  EXPECT_EQ(SongsStarted(), started);
}

TEST_P_EXPANDED(NonFileTest, MidiOpenAndPlayOfANameThatTurnedIntoItPlaysNothing) {
  std::string host = Host("odd.mid");
  std::string song = Song("odd.mid", 1);
  testhooks::QueueDialogFile(song);
  NonFileKind kind = GetParam();
  testhooks::SetDialogEpilogue([kind, host] { ReplaceWithNonFile(kind, host); });
  PressInTime(ID_MIDI_OPEN, "MIDI OPEN");
  EXPECT_EQ(entryCount, 1);
  PressInTime(ID_PLAY, "PLAY");
  EXPECT_EQ(SongsStarted(), 0);
  testhooks::PumpMessages(300);
  EXPECT_EQ(SongsStarted(), 0);
  EXPECT_TRUE(testhooks::MessageBoxesShown().empty());
  ExpectStillPlays();
}

TEST_P_EXPANDED(NonFileTest, MidiOpenRefusesItInTheDialog) {
  PlayingList();
  int started = SongsStarted();
  std::string why;
  ASSERT_TRUE(GetParam().make(Host("odd.mid"), &why)) << why;
  Seen before = Look();
  testhooks::QueueDialogFile(WindowsPath(Host("odd.mid")));
  PressInTime(ID_MIDI_OPEN, "MIDI OPEN");
  EXPECT_TRUE(testhooks::MessageBoxesShown().empty());
  EXPECT_TRUE(Look() == before);
  EXPECT_EQ(SongsStarted(), started);
}

TEST_P_EXPANDED(NonFileTest, SongStoredInAListPlaysNothing) {
  std::string why;
  ASSERT_TRUE(GetParam().make(Host("odd.mid"), &why)) << why;
  testhooks::QueueDialogFile(List("odd.snl", {WindowsPath(Host("odd.mid"))}));
  PressInTime(ID_LIST_OPEN, "LIST OPEN");
  ASSERT_EQ(entryCount, 1);
  EXPECT_EQ(Look().items, std::vector<std::string>{"odd.mid"});
  PressInTime(ID_PLAY, "PLAY");
  EXPECT_EQ(SongsStarted(), 0);
  testhooks::PumpMessages(300);
  EXPECT_EQ(SongsStarted(), 0);
  EXPECT_TRUE(testhooks::MessageBoxesShown().empty());
  ExpectStillPlays();
}

INSTANTIATE_EXPANDED(FAULTS_PREFIX, NonFileTest,
                     ::testing::ValuesIn(kNonFileKinds, kNonFileKinds + kNonFileKindCount),
                     [](const ::testing::TestParamInfo<NonFileKind>& info) {
                       return std::string(info.param.name);
                     });

}  // namespace
