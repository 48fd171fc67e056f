// The button commands: PLAY, STOP, LOOP, MIDI OPEN and the UiState check.
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "engine_mci/mci_engine.h"
#include "platform/linux/plat_text.h"
#include "player/status_panel.h"
#include "tests/player/player_fixture.h"
#include "tests/support/dialog_checks.h"


// The generator's next values from a given seed, worked out independently.
static int DrawFrom(uint32_t* state) {
  *state = *state * 22695477u + 1u;
  // Bits 16 to 30 of the state give 0 to 32767. From state 0 the next state is 1, which yields 0;
  // the one after is 22695478, which yields 346.
  return (int)((*state >> 16) & 0x7FFF);
}

TEST_F(PlayerTest, PlayBeforeAnyListDoesNothingAndPaintsNothing) {
  MarkPanel();
  // The mark set on the panel survives only if the command paints nothing.
  Press(ID_PLAY);
  EXPECT_EQ(playing, 0);
  EXPECT_STREQ(currentTitle, "");
  EXPECT_TRUE(TakeMciCommands().empty());
  EXPECT_TRUE(PanelMarked());
}

TEST_F(PlayerTest, PlayStartsTheCaretItemThroughOneOpenAndOnePlay) {
  std::vector<std::string> songs = MakeSongs({"a.mid", "b.mid"}, 30);
  LoadList(songs);
  SelectItem(1);
  // Drops the commands recorded so far, so that the two counted below belong to this PLAY alone.
  TakeMciCommands();
  Press(ID_PLAY);
  EXPECT_EQ(playing, 1);
  EXPECT_STREQ(currentTitle, "b.mid");
  std::vector<testhooks::MciCommand> commands = TakeMciCommands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].message, (UINT)MCI_OPEN);
  EXPECT_EQ(commands[0].device, 0u);
  EXPECT_EQ(commands[0].flags, (DWORD_PTR)0x2202);
  EXPECT_EQ(commands[0].deviceType, "sequencer");
  EXPECT_EQ(commands[0].elementName, songs[1]);
  EXPECT_EQ(commands[0].result, 0u);
  EXPECT_EQ(commands[1].message, (UINT)MCI_PLAY);
  // The open went out with device 0, as no id existed yet; the play must use the id that the open
  // gave back.
  EXPECT_EQ(commands[1].device, playerDevice.deviceId);
  EXPECT_EQ(commands[1].flags, (DWORD_PTR)0x0005);
  // The notify that ends a song is sent to this window, so a wrong handle here would leave the
  // player waiting for a song end.
  EXPECT_EQ(commands[1].callback, mainWindow);
  EXPECT_EQ(commands[1].from, 0u);
  EXPECT_EQ(ListBoxInfo().caret, 1);
}

TEST_F(PlayerTest, PlayWhilePlayingStopsClosesThenOpensAndPlays) {
  std::vector<std::string> songs = MakeSongs({"a.mid", "b.mid"}, 30);
  LoadList(songs);
  Press(ID_PLAY);
  // Saved now because the second PLAY replaces the id with that of the new device.
  MCIDEVICEID first = playerDevice.deviceId;
  SelectItem(1);
  TakeMciCommands();
  Press(ID_PLAY);
  std::vector<testhooks::MciCommand> commands = TakeMciCommands();
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(commands[0].message, (UINT)MCI_STOP);
  EXPECT_EQ(commands[0].device, first);
  // MCI_WAIT makes the stop, and the close after it, finish before the next command goes out.
  EXPECT_EQ(commands[0].flags, (DWORD_PTR)MCI_WAIT);
  EXPECT_EQ(commands[1].message, (UINT)MCI_CLOSE);
  EXPECT_EQ(commands[1].device, first);
  EXPECT_EQ(commands[1].flags, (DWORD_PTR)MCI_WAIT);
  EXPECT_EQ(commands[2].message, (UINT)MCI_OPEN);
  EXPECT_EQ(commands[2].elementName, songs[1]);
  EXPECT_EQ(commands[3].message, (UINT)MCI_PLAY);
  EXPECT_STREQ(currentTitle, "b.mid");
  // The stopped play reports itself aborted or superseded: no song end.
  testhooks::PumpMessages(200);
  EXPECT_EQ(ListBoxInfo().caret, 1);
  EXPECT_EQ(playing, 1);
}

TEST_F(PlayerTest, PlayOfAFileThatCannotBePlayedStillShowsPlayAndItsTitle) {
  std::string bad = dir + "/broken.mid";
  WriteHostFile(bad, "not a midi file at all");
  // One file exists with unusable content and the other does not exist; both must fail at the open
  // and look the same to the user.
  LoadList({WindowsPath(bad), WindowsPath(dir + "/missing.mid")});
  for (int item = 0; item < 2; item++) {
    SCOPED_TRACE(item);
    SelectItem(item);
    TakeMciCommands();
    Press(ID_PLAY);
    std::vector<testhooks::MciCommand> commands = TakeMciCommands();
    // In the second round the player already counts as playing, yet no stop or close is sent,
    // because the failed open left no device behind.
    ASSERT_EQ(commands.size(), 1u);  // the open fails, so no play follows
    EXPECT_EQ(commands[0].message, (UINT)MCI_OPEN);
    EXPECT_NE(commands[0].result, 0u);
    EXPECT_EQ(playerDevice.isOpen, 0);
    // The playing flag and the title follow the command, not the outcome of the open.
    EXPECT_EQ(playing, 1);
    EXPECT_STREQ(currentTitle, item == 0 ? "broken.mid" : "missing.mid");
    EXPECT_GT(ScanRegion(mainWindow, 128, 68, 64, 16, kGreen).lit, 0);  // "PLAY"
  }
}

TEST_F(PlayerTest, PlayInRandomPicksByTheGeneratorAndSelectsThePick) {
  std::vector<std::string> songs = MakeSongs({"0.mid", "1.mid", "2.mid", "3.mid", "4.mid"}, 30);
  LoadList(songs);
  // With five songs the three presses step from Off through RepeatOne and RepeatAll to Random.
  Press(ID_LOOP);
  Press(ID_LOOP);
  Press(ID_LOOP);
  ASSERT_EQ(playMode, Random);
  uint32_t state = 777;
  // Seeded after the list and the mode are set up, so that the program's generator and the local
  // copy start level at the first PLAY.
  SeedRandom(777);
  for (int round = 0; round < 6; round++) {
    SCOPED_TRACE(round);
    // Moves the caret before each press, so that a PLAY which merely kept the caret would not
    // match the picks.
    SelectItem(round % 5);
    // The local copy draws once a round, so a PLAY that drew twice or not at all would fall out of
    // step. The first draw from 777 is 6935, and 6935 % 5 picks item 0.
    int expected = DrawFrom(&state) % 5;
    TakeMciCommands();
    Press(ID_PLAY);
    EXPECT_EQ(ListBoxInfo().caret, expected);
    EXPECT_EQ(ListBoxInfo().selected, expected);
    std::string title = std::to_string(expected) + ".mid";
    EXPECT_STREQ(currentTitle, title.c_str());
    std::vector<testhooks::MciCommand> commands = TakeMciCommands();
    ASSERT_FALSE(commands.empty());
    // Counted from the end because the first round sends only open and play, while later rounds
    // send stop and close before them. The open is second to last in both.
    EXPECT_EQ(commands[commands.size() - 2].elementName, songs[expected]);
  }
}

// The wrapping row can be followed by hand: seed 0xFFFFFFFF gives state 4272271820 modulo 2^32,
// its high half is 65189, and dropping the top bit leaves 32421.
TEST(RandomGenerator, FollowsItsRecurrenceAndStaysInRange) {
  struct Case {
    uint32_t seed;
    int values[3];
  };
  // Worked out from state * 22695477 + 1 modulo 2^32, (state >> 16) & 0x7FFF.
  const Case cases[] = {
      {0, {0, 346, 130}},
      {1, {346, 130, 10982}},
      {0xFFFFFFFFu, {32421, 561, 22046}},  // the multiplication wraps
      {1734000000u, {10886, 8261, 16655}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    SeedRandom(c.seed);
    for (int value : c.values) EXPECT_EQ(NextRandom(), value);
  }
  SeedRandom(42);
  for (int i = 0; i < 1000; i++) {
    int value = NextRandom();
    ASSERT_GE(value, 0);
    ASSERT_LE(value, 32767);
  }
}

// An empty list or a single song switches only between Off and RepeatOne. RepeatAll and Random
// join the cycle from two songs on.
TEST_F(PlayerTest, LoopStepsTheModeByTheSizeOfTheList) {
  struct Case {
    int songs;
    std::vector<int> modes;  // after each press
  };
  const Case cases[] = {
      {0, {RepeatOne, Off, RepeatOne, Off}},
      {1, {RepeatOne, Off, RepeatOne}},
      {2, {RepeatOne, RepeatAll, Random, Off, RepeatOne}},
      {4, {RepeatOne, RepeatAll, Random, Off}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.songs);
    std::vector<std::string> names;
    for (int i = 0; i < c.songs; i++) names.push_back("s" + std::to_string(i) + ".mid");
    // The empty case loads nothing and relies on the list still being empty, so it has to stay the
    // first row.
    if (c.songs > 0) LoadList(MakeSongs(names, 30));
    // Some rows end on RepeatOne, so without this reset the next row would start one step ahead.
    playMode = Off;
    for (int mode : c.modes) {
      Press(ID_LOOP);
      EXPECT_EQ(playMode, mode);
    }
  }
}

TEST_F(PlayerTest, LoopLeavesPlaybackAlone) {
  LoadList(MakeSongs({"a.mid", "b.mid"}, 30));
  Press(ID_PLAY);
  TakeMciCommands();
  Press(ID_LOOP);
  EXPECT_TRUE(TakeMciCommands().empty());
  EXPECT_EQ(playing, 1);
}

TEST_F(PlayerTest, StopResetsTheModeAndClosesTheDevice) {
  std::vector<std::string> songs = MakeSongs({"a.mid", "b.mid"}, 30);
  for (int mode : {Off, RepeatOne, RepeatAll, Random}) {
    SCOPED_TRACE(mode);
    LoadList(songs);
    Press(ID_PLAY);
    // Written directly, after PLAY, so that each mode meets STOP with the same song playing and no
    // random pick comes into it.
    playMode = mode;
    // Read before STOP, so that the close can be matched to the device that was playing.
    MCIDEVICEID device = playerDevice.deviceId;
    TakeMciCommands();
    Press(ID_STOP);
    EXPECT_EQ(playing, 0);
    EXPECT_EQ(playMode, Off);
    std::vector<testhooks::MciCommand> commands = TakeMciCommands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].message, (UINT)MCI_STOP);
    EXPECT_EQ(commands[1].message, (UINT)MCI_CLOSE);
    EXPECT_EQ(commands[1].device, device);
    EXPECT_EQ(playerDevice.isOpen, 0);
    EXPECT_GT(ScanRegion(mainWindow, 128, 68, 64, 16, kBlue).lit, 0);  // "STOP"
  }
}

// Unlike PLAY without a list, STOP always does its own part: the mode goes back to Off and the
// panel is painted even with no device to close.
TEST_F(PlayerTest, StopWithNothingOpenSendsNoCommandButStillPaints) {
  playMode = RepeatOne;
  MarkPanel();
  Press(ID_STOP);
  EXPECT_TRUE(TakeMciCommands().empty());
  EXPECT_EQ(playMode, Off);
  EXPECT_FALSE(PanelMarked());
}

TEST_F(PlayerTest, MidiOpenShowsItsDialogAndMakesAOneSongList) {
  std::vector<std::string> songs = MakeSongs({"a.mid", "b.mid", "chosen.mid"}, 30);
  // Only the first two songs are loaded, so chosen.mid can enter the list through the dialog
  // alone.
  LoadList({songs[0], songs[1]});
  Press(ID_PLAY);  // a.mid plays
  Press(ID_LOOP);
  Press(ID_LOOP);  // RepeatAll
  TakeMciCommands();
  OpenMidi(songs[2]);

  std::vector<testhooks::DialogRecord> dialogs = testhooks::DialogsShown();
  ASSERT_FALSE(dialogs.empty());
  // The newest record belongs to this MIDI OPEN; the check does not depend on how many dialogs
  // came before it.
  ExpectDialog(dialogs.back(), kMidiOpenDialog, mainWindow);

  EXPECT_EQ(ListItems(), std::vector<std::string>{"chosen.mid"});
  EXPECT_EQ(ListBoxInfo().selected, 0);
  EXPECT_EQ(entryCount, 1);
  EXPECT_EQ(listLoaded, 1);
  EXPECT_EQ(playing, 0);
  EXPECT_EQ(playMode, Off);
  EXPECT_EQ(std::string(entryTable[0].path), songs[2]);
  EXPECT_STREQ(entryTable[0].title, "chosen.mid");
  EXPECT_STREQ(currentTitle, "a.mid");  // the last started title stays
  std::vector<testhooks::MciCommand> commands = TakeMciCommands();
  // Stop and close but no open: choosing a file ends the old song and does not start the new one.
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].message, (UINT)MCI_STOP);
  EXPECT_EQ(commands[1].message, (UINT)MCI_CLOSE);
  EXPECT_GT(ScanRegion(mainWindow, 128, 68, 64, 16, kBlue).lit, 0);  // "STOP"
  EXPECT_GT(ScanRegion(mainWindow, 4, 84, 40, 16, kGrey).lit, 0);    // "a.mid"

  TakeMciCommands();
  Press(ID_PLAY);
  commands = TakeMciCommands();
  // Two commands and not four, because MIDI OPEN had already closed the old device.
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].elementName, songs[2]);
  EXPECT_STREQ(currentTitle, "chosen.mid");
}

TEST_F(PlayerTest, CancelledOrFailedMidiOpenChangesNothing) {
  // A path of more than 256 bytes does not fit the dialog's file buffer.
  std::string folder = dir + "/" + std::string(150, 'd');
  // The length is split between folder and file name because Linux limits one path component to
  // 255 bytes. 150 + 1 + 104 is already 255, and the leading directory takes the path past 256.
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  WriteHostFile(folder + "/" + std::string(100, 'n') + ".mid", FixtureMidi(30));
  std::string longPath = WindowsPath(folder + "/" + std::string(100, 'n') + ".mid");
  ASSERT_GT(longPath.size(), 256u);
  for (bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancelled" : "path too long");
    LoadList(MakeSongs({"a.mid", "b.mid", "c.mid"}, 30));
    // A caret away from the first item, together with RepeatAll below, makes any reset to the
    // defaults visible.
    SelectItem(2);
    Press(ID_PLAY);
    Press(ID_LOOP);
    Press(ID_LOOP);
    TakeMciCommands();
    MarkPanel();
    if (cancel) {
      testhooks::QueueDialogCancel();
    } else {
      testhooks::QueueDialogFile(longPath);
    }
    Press(ID_MIDI_OPEN);
    EXPECT_EQ(ListItems(), (std::vector<std::string>{"a.mid", "b.mid", "c.mid"}));
    EXPECT_STREQ(entryTable[0].title, "a.mid");
    EXPECT_EQ(std::string(entryTable[0].path), WindowsPath(dir + "/a.mid"));
    EXPECT_EQ(ListBoxInfo().caret, 2);
    EXPECT_EQ(entryCount, 3);
    EXPECT_EQ(playing, 1);
    EXPECT_EQ(playMode, RepeatAll);
    EXPECT_STREQ(currentTitle, "c.mid");
    EXPECT_TRUE(TakeMciCommands().empty());
    EXPECT_EQ(UiState, 1);
    EXPECT_FALSE(PanelMarked());  // painted all the same
    // Puts the mode back to Off, so that the two LOOP presses of the next round reach RepeatAll
    // again.
    Press(ID_STOP);
  }
}

TEST_F(PlayerTest, MidiOpenOfALongNameListsAndPlaysItCutToTheTitleBuffer) {
  // Names longer than the dialog's 64-byte title buffer, in a short folder so
  // that the whole path fits the 256-byte file buffer.
  const std::string ascii =
      "Hoshi no Kanata - Orchestral Version (Full Length Arrangement) - Live Recording, Second Take_002.mid";
  const std::string japanese =  // 40 characters, then ".mid": 84 bytes
      "\x90\xAF\x82\xCC\x94\xDE\x95\xFB\x82\xD6\x8A\xC7\x8C\xB7\x8A\x79\x94\xC5\x8A\xAE"  // "星の彼方へ管弦楽版完"
      "\x91\x53\x92\xB7\x95\xD2\x8B\xC8\x89\x89\x91\x74\x89\xEF\x98\x5E\x89\xB9\x91\xE6"  // "全長編曲演奏会録音第"
      "\x93\xF1\x94\xC5\x81\x75\x96\xE9\x96\xBE\x82\xAF\x82\xCC\x89\xCC\x81\x76\x81\x41"  // "二版「夜明けの歌」、"
      "\x83\x5C\x98\x41\x96\xAF\x97\x77\x8F\x57\x82\xC6\x95\x5C\x91\xE8\x8B\xC8\x8F\x57"  // "ソ連民謡集と表題曲集"
      ".mid";
  ASSERT_EQ(ascii.size(), 100u);
  ASSERT_EQ(japanese.size(), 84u);
  struct Case {
    const char* label;
    std::string name;
    // The title buffer holds 63 bytes and a NUL, and a double-byte character is kept whole or left
    // out: 63 / 2 gives 31 characters, or 62 bytes.
    std::string cut;
  };
  const Case cases[] = {
      {"100-byte ASCII name", ascii, ascii.substr(0, 63)},
      {"40-character Japanese name", japanese, japanese.substr(0, 62)},  // 31 characters: the 32nd would be halved
  };
  std::string folder = MakeShortScratchDir("long");
  ASSERT_FALSE(folder.empty());
  std::vector<std::string> paths;
  std::string script;
  for (const Case& c : cases) {
    // The program handles names in code page 932, while the host file system and the answer script
    // take UTF-8, so both get converted text.
    std::string host = folder + "/" + plat_text::Cp932ToUtf8(c.name.c_str());
    WriteHostFile(host, FixtureMidi(30));
    paths.push_back(WindowsPath(host));
    // With its NUL the path must fit the 256-byte buffer, or the dialog would fail and the cut
    // title would never be reached.
    ASSERT_LE(paths.back().size(), 255u);
    script += "file " + plat_text::Cp932ToUtf8(paths.back().c_str()) + "\n";
  }
  // The scripted answers first (the script is read at the first dialog),
  // then the same names through the test hooks' queue.
  WriteHostFile(folder + "/answers.txt", script);
  setenv("SONREL_DIALOG_ANSWERS", (folder + "/answers.txt").c_str(), 1);
  for (int round = 0; round < 2; round++) {
    for (size_t i = 0; i < 2; i++) {
      const Case& c = cases[i];
      SCOPED_TRACE(testing::Message() << c.label << (round == 0 ? ", scripted" : ", queued"));
      // The first round takes its answers from the script in the order of the cases, so only the
      // second round queues them.
      if (round == 1) testhooks::QueueDialogFile(paths[i]);
      Press(ID_MIDI_OPEN);
      EXPECT_EQ(ListItems(), std::vector<std::string>{c.cut});
      EXPECT_EQ(entryCount, 1);
      // Only the title is cut; the stored path stays whole, and it is the path that PLAY opens.
      EXPECT_EQ(std::string(entryTable[0].path), paths[i]);
      EXPECT_EQ(std::string(entryTable[0].title), c.cut);
      TakeMciCommands();
      Press(ID_PLAY);
      std::vector<testhooks::MciCommand> commands = TakeMciCommands();
      ASSERT_FALSE(commands.empty());
      EXPECT_EQ(commands[0].elementName, paths[i]);  // the whole path plays
      EXPECT_EQ(playing, 1);
      EXPECT_EQ(std::string(currentTitle), c.cut);
      EXPECT_GT(ScanRegion(mainWindow, 4, 84, 188, 16, kGrey).lit, 100);
      Press(ID_STOP);
    }
  }
  // The variable belongs to the whole process and would otherwise carry over into later tests.
  unsetenv("SONREL_DIALOG_ANSWERS");
  RemoveScratchTree(folder);
}

TEST_F(PlayerTest, MidiOpenEndsATitleTheDialogLeftWithoutItsNul) {
  // A dialog that fills the whole 64-byte title buffer of a longer name and
  // writes no NUL, as one reference implementation does: the title must not
  // run on into the memory after it.
  std::vector<std::string> songs = MakeSongs({"long.mid"}, 30);
  struct Case {
    const char* label;
    std::string filled;  // the 64 bytes left in the buffer
    std::string title;
  };
  std::string kanji;
  for (int i = 0; i < 32; i++) kanji += "\x89\xB9";
  // Each filling is exactly 64 bytes. In the second case a NUL at byte 63 would split the last
  // pair, so the title ends at 62. In the third the odd first byte shifts the pairs, so 1 + 62 =
  // 63 bytes stay and only the lone lead byte goes.
  const Case cases[] = {
      {"ascii", std::string(64, 'L'), std::string(63, 'L')},
      {"double-byte", kanji, kanji.substr(0, 62)},
      {"odd start", "a" + kanji.substr(0, 62) + "\x89", "a" + kanji.substr(0, 62)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Overwrites the title after the dialog has filled it and before the program reads it. memcpy
    // adds no NUL, which is the condition under test.
    testhooks::SetDialogEpilogue([&] { memcpy(dialogFileTitle, c.filled.data(), DIALOG_FILE_TITLE_SIZE); });
    OpenMidi(songs[0]);
    EXPECT_EQ(ListItems(), std::vector<std::string>{c.title});
    EXPECT_EQ(std::string(entryTable[0].title), c.title);
    EXPECT_EQ(std::string(entryTable[0].path), songs[0]);
  }
}

TEST_F(PlayerTest, CommandsWhileADialogIsUpAreDroppedButSongEndsAreHandled) {
  std::vector<std::string> songs = MakeSongs({"a.mid", "b.mid", "c.mid"}, 30);
  LoadList(songs);
  Press(ID_PLAY);  // a.mid, Off
  TakeMciCommands();
  size_t dialogsBefore = testhooks::DialogsShown().size();
  // Both values start at -1, which the checks below reject, so the test fails if the interlude
  // never runs.
  int stateDuringDialog = -1;
  int caretAfterSongEnd = -1;
  testhooks::SetModalInterlude([&] {
    stateDuringDialog = UiState;
    PostMessageA(mainWindow, WM_COMMAND, ID_STOP, 0);
    PostMessageA(mainWindow, WM_COMMAND, ID_LOOP, 0);
    PostMessageA(mainWindow, WM_COMMAND, ID_LIST_OPEN, 0);
    // Posted by hand, so the test need not wait for the song to run out.
    PostMessageA(mainWindow, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, 0);
    // Delivers the four posted messages while the dialog is still up; left in the queue, they
    // would be handled after it closed and prove nothing.
    testhooks::PumpMessages(0);
    caretAfterSongEnd = ListBoxInfo().caret;
  });
  testhooks::QueueDialogCancel();
  Press(ID_MIDI_OPEN);
  EXPECT_EQ(stateDuringDialog, 2);
  EXPECT_EQ(caretAfterSongEnd, 1);  // the song end advanced to b.mid at once
  EXPECT_EQ(playMode, Off);         // LOOP was dropped
  EXPECT_EQ(playing, 1);            // STOP was dropped
  EXPECT_STREQ(currentTitle, "b.mid");
  EXPECT_EQ(testhooks::DialogsShown().size(), dialogsBefore + 1);  // the LIST OPEN was dropped
  std::vector<testhooks::MciCommand> commands = TakeMciCommands();
  // All four come from the song end: two to put the old device away, then the open of b.mid at
  // index 2 and its play. A STOP that got through would have added to them.
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(commands[2].elementName, songs[1]);
  EXPECT_EQ(UiState, 1);
}

TEST_F(PlayerTest, MidiOpenContinuesWithTheStateASongEndLeft) {
  std::vector<std::string> songs = MakeSongs({"a.mid", "b.mid", "new.mid"}, 30);
  LoadList({songs[0], songs[1]});
  Press(ID_PLAY);
  // The song end is handled inside the dialog, so b.mid starts on a new device before MIDI OPEN
  // goes on. State remembered from before the dialog would be out of date by then.
  testhooks::SetModalInterlude([&] {
    PostMessageA(mainWindow, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, 0);
    testhooks::PumpMessages(0);
  });
  OpenMidi(songs[2]);
  EXPECT_STREQ(currentTitle, "b.mid");  // started during the dialog
  EXPECT_EQ(ListItems(), std::vector<std::string>{"new.mid"});
  EXPECT_EQ(playing, 0);
  EXPECT_EQ(playerDevice.isOpen, 0);  // MIDI OPEN stopped what the song end started
}

TEST_F(PlayerTest, OnlyTheLowWordOfTheCommandCounts) {
  struct Case {
    WPARAM wParam;
    int modeAfter;
  };
  const Case cases[] = {
      {ID_LOOP, RepeatOne},
      {((WPARAM)1 << 16) | ID_LOOP, RepeatOne},   // a notification code in the high word
      {((WPARAM)0xFFFF << 16) | ID_LOOP, RepeatOne},
      {0, Off},
      {11, Off},
      {60, Off},
      {0xFFFF, Off},
      {((WPARAM)ID_LOOP << 16), Off},  // the id in the wrong word
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wParam);
    // LOOP on an empty list switches between RepeatOne and Off, so without the reset a second
    // accepted LOOP would look like an ignored one.
    playMode = Off;
    // The reply is 0 for known and unknown ids alike, so only the mode tells whether the command
    // was taken.
    EXPECT_EQ(SendMessageA(mainWindow, WM_COMMAND, c.wParam, 0), 0);
    EXPECT_EQ(playMode, c.modeAfter);
  }
}
