// Faults as either player meets them, through the shell's real window
// procedure: a list file that vanished between the dialog and the open, a
// list file that another process holds open, a MIDI file that vanished
// before MIDI OPEN's play, and names that are no file (a FIFO, a socket, a
// device, a folder, links to nothing and to a FIFO). The suites run on the
// engine their parameter names (player_faults.h).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "player/player_shell.h"
#include "player/player_state.h"
#include "tests/system/faults/player_faults.h"

namespace {

// "ファイルアクセスエラー"
const char kFileAccessError[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x83\x41\x83\x4E\x83\x5A\x83\x58\x83\x47\x83\x89\x81\x5B";

}  // namespace

// Static because the constructor needs the result as an argument for its base class, before the
// object is built.
PlayerShellTest::Setup PlayerFaultBase::FaultSetup() {
  Setup setup;
  setup.scratch = "player-faults";
  setup.seed = 2024;
  return setup;
}

void PlayerFaultBase::SetUp() {
  // A fatal failure only returns from the function it happens in, so without this wrapper a failed
  // base SetUp would run on into the next check.
  ASSERT_NO_FATAL_FAILURE(PlayerShellTest::SetUp());
  ASSERT_EQ(UiState, UI_READY);
}

// The items and the selection come from the list box in the window, the rest from the player's own
// variables, so comparing two snapshots catches a change in either. Take the first one after the
// fixtures are ready and right before the command under test.
Seen PlayerFaultBase::Look() {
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

void PlayerFaultBase::PlayingList() {
  std::vector<std::string> songs = {Song("a.mid", 5), Song("b.mid", 5)};
  testhooks::QueueDialogFile(ListFile("old.snl", songs));
  Press(ID_LIST_OPEN);
  ASSERT_EQ(entryCount, 2);
  // Two presses lead to RepeatAll, which the last check below confirms.
  Press(ID_LOOP);
  Press(ID_LOOP);
  Press(ID_PLAY);
  ASSERT_EQ(playing, 1);
  ASSERT_EQ(playMode, RepeatAll);
}

// Looks at all the boxes recorded so far, not just the newest, so it fits only where the test
// expects a single box up to that point. An extra box of any kind fails it.
void PlayerFaultBase::ExpectOneFileErrorBox() {
  std::vector<testhooks::MessageBoxRecord> boxes = testhooks::MessageBoxesShown();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].owner, mainWindow);
  EXPECT_EQ(boxes[0].text, kFileAccessError);
  EXPECT_EQ(boxes[0].caption, "File error");
  EXPECT_EQ(boxes[0].type, (UINT)(MB_OK | MB_ICONERROR));
}

// After these steps the name is missing, or there but a folder, or missing together with its
// parent folder. The lambdas capture nothing, which lets them convert to the plain function
// pointer in VanishCase.
const VanishCase kVanishCases[3] = {
    {"Deleted", [](const std::string& p) { ASSERT_EQ(unlink(p.c_str()), 0); }},
    {"ReplacedByFolder",
     [](const std::string& p) {
       ASSERT_EQ(unlink(p.c_str()), 0);
       ASSERT_EQ(mkdir(p.c_str(), 0755), 0);
     }},
    {"FolderRemoved",
     [](const std::string& p) {
       // Cuts at the last slash: /t/lists/new.snl gives /t/lists. The whole tree below that folder
       // goes, so the list must lie in a folder of its own.
       std::string folder = p.substr(0, p.rfind('/'));
       RemoveScratchTree(folder);
       ASSERT_NE(access(folder.c_str(), F_OK), 0);
     }},
};

// googletest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const VanishCase& c, std::ostream* out) { *out << c.name; }

TEST_P(ListVanishTest, ListOpenShowsTheErrorBoxAndChangesNothing) {
  PlayingList();
  int started = SongsStarted();
  // A separate folder, because the FolderRemoved case deletes everything beside the list; in the
  // scratch directory itself that would take other fixtures along.
  std::string folder = Host("lists");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  std::string host = folder + "/new.snl";
  WriteHostFile(host, ListBytes({Song("c.mid", 1)}));
  Seen before = Look();
  testhooks::QueueDialogFile(WindowsPath(host));
  void (*vanish)(const std::string&) = Case().vanish;
  // Runs once the dialog has taken the name, which is still a good file then, so the failure falls
  // to the player's own open. The lambda holds copies of the function and the path.
  testhooks::SetDialogEpilogue([vanish, host] { vanish(host); });
  Press(ID_LIST_OPEN);
  ExpectOneFileErrorBox();
  EXPECT_EQ(UiState, UI_READY);
  EXPECT_TRUE(Look() == before);
  // The song that played goes on: nothing was stopped or started.
  EXPECT_EQ(SongsStarted(), started);
  // And the player still works: a good list loads.
  testhooks::QueueDialogFile(ListFile("good.snl", {Song("d.mid", 1)}));
  Press(ID_LIST_OPEN);
  // One entry, not three: the new list replaces the two songs loaded before.
  EXPECT_EQ(entryCount, 1);
  EXPECT_EQ(Look().items, std::vector<std::string>{"d.mid"});
}

// The list is intact on disk all the time, so the other process's hold is the only reason for the
// failure. Loading the very same name after the release proves it.
TEST_P(PlayerFaultTest, ListHeldOpenByAnotherProcessShowsTheErrorBoxAndChangesNothing) {
  PlayingList();
  int started = SongsStarted();
  std::string held = ListFile("held.snl", {Song("c.mid", 1), Song("d.mid", 1)});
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
  // Still the one box from the failed open; the second open added none.
  EXPECT_EQ(testhooks::MessageBoxesShown().size(), 1u);
}

TEST_P(PlayerFaultTest, MidiFileThatVanishedBeforeMidiOpenPlaysNothing) {
  std::string song = Song("gone.mid", 1);
  std::string host = Host("gone.mid");
  testhooks::QueueDialogFile(song);
  // The song disappears only after the dialog has accepted it, so MIDI OPEN is left with a name
  // that leads nowhere.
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
  // The count covers the whole test, so 1 means that only this song started and the vanished one
  // never did.
  EXPECT_EQ(SongsStarted(), 1);
  EXPECT_STREQ(currentTitle, "here.mid");
}

// There are two limits: a command slower than CommandBound fails the test, while one that hangs is
// ended by the guard in TimedCommand at five times that. The text, such as "PLAY on Directory",
// tells which case it was.
void NonFileTest::PressInTime(int id, const char* command) {
  std::string what = std::string(command) + " on " + Kind().name;
  double took = TimedCommand(what, [this, id] { Press(id); });
  EXPECT_LT(took, CommandBound()) << what;
}

// Stops first so that the check starts from a player at rest, whatever the test left behind. It
// compares with the count taken here, so it also works after earlier songs have started.
void NonFileTest::ExpectStillPlays() {
  Press(ID_STOP);
  EXPECT_EQ(playing, 0);
  int started = SongsStarted();
  testhooks::QueueDialogFile(Song("here.mid", 1));
  Press(ID_MIDI_OPEN);
  Press(ID_PLAY);
  EXPECT_EQ(SongsStarted(), started + 1);
  EXPECT_STREQ(currentTitle, "here.mid");
}

TEST_P(NonFileTest, ListOpenOfANameThatTurnedIntoItShowsTheErrorBox) {
  PlayingList();
  int started = SongsStarted();
  std::string host = Host("new.snl");
  WriteHostFile(host, ListBytes({Song("c.mid", 1)}));
  Seen before = Look();
  testhooks::QueueDialogFile(WindowsPath(host));
  // Copied so that the lambda owns its kind and does not refer back to the test's parameter.
  NonFileKind kind = Kind();
  testhooks::SetDialogEpilogue([kind, host] { ReplaceWithNonFile(kind, host); });
  PressInTime(ID_LIST_OPEN, "LIST OPEN");
  ExpectOneFileErrorBox();
  EXPECT_EQ(UiState, UI_READY);
  EXPECT_TRUE(Look() == before);
  EXPECT_EQ(SongsStarted(), started);
  testhooks::QueueDialogFile(ListFile("good.snl", {Song("d.mid", 1)}));
  Press(ID_LIST_OPEN);
  EXPECT_EQ(Look().items, std::vector<std::string>{"d.mid"});
}

TEST_P(NonFileTest, ListOpenRefusesItInTheDialog) {
  PlayingList();
  int started = SongsStarted();
  std::string why;
  // Made before the dialog opens, unlike in the test above, so it is the dialog that meets the odd
  // name and not the player's open.
  ASSERT_TRUE(Kind().make(Host("odd.snl"), &why)) << why;
  Seen before = Look();
  testhooks::QueueDialogFile(WindowsPath(Host("odd.snl")));
  PressInTime(ID_LIST_OPEN, "LIST OPEN");
  // A name that must exist as a file is refused before the program sees it.
  EXPECT_TRUE(testhooks::MessageBoxesShown().empty());
  EXPECT_EQ(UiState, UI_READY);
  EXPECT_TRUE(Look() == before);
  EXPECT_EQ(SongsStarted(), started);
}

// Both commands are timed because either could be the one to touch the name, and opening a FIFO
// for reading normally waits until somebody writes to it. MIDI OPEN still yields an entry; the
// failure shows at PLAY, as a song that does not start and without a box.
TEST_P(NonFileTest, MidiOpenAndPlayOfANameThatTurnedIntoItPlaysNothing) {
  std::string host = Host("odd.mid");
  std::string song = Song("odd.mid", 1);
  testhooks::QueueDialogFile(song);
  NonFileKind kind = Kind();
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

TEST_P(NonFileTest, MidiOpenRefusesItInTheDialog) {
  PlayingList();
  int started = SongsStarted();
  std::string why;
  ASSERT_TRUE(Kind().make(Host("odd.mid"), &why)) << why;
  Seen before = Look();
  testhooks::QueueDialogFile(WindowsPath(Host("odd.mid")));
  PressInTime(ID_MIDI_OPEN, "MIDI OPEN");
  EXPECT_TRUE(testhooks::MessageBoxesShown().empty());
  // The two songs of the playing list are still there; an accepted MIDI OPEN would have left a
  // single entry.
  EXPECT_TRUE(Look() == before);
  EXPECT_EQ(SongsStarted(), started);
}

// Here the list is a good file and only the song named in it is not. The dialog checks the list
// alone, so the odd name loads and is shown like any other, and PLAY is the first command that
// needs what lies behind it.
TEST_P(NonFileTest, SongStoredInAListPlaysNothing) {
  std::string why;
  ASSERT_TRUE(Kind().make(Host("odd.mid"), &why)) << why;
  testhooks::QueueDialogFile(ListFile("odd.snl", {WindowsPath(Host("odd.mid"))}));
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

