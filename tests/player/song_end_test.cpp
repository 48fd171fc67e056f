// What follows the end of a song, by play mode, and which MCI notifications
// count as an end.
#include "engine_mci/mci_engine.h"
#include "tests/player/player_fixture.h"

// The next song is worked out from the caret item, the mode and the number of songs. For example,
// with three songs and the caret at 2, RepeatAll wraps to 0, while Off has nothing left to start.
TEST_F(PlayerTest, SongEndFollowsThePlayModeAndTheCaretItem) {
  enum Outcome { kStarts, kReplays, kStopsEngine, kLeavesEngine };
  struct Case {
    const char* name;
    int songs;
    int mode;
    int caret;
    Outcome outcome;
    int next;  // the item started, for kStarts
    int playingAfter;
  };
  const Case cases[] = {
      {"RepeatOne replays on the open device", 3, RepeatOne, 1, kReplays, 1, 1},
      {"RepeatOne with one song", 1, RepeatOne, 0, kReplays, 0, 1},
      {"RepeatAll goes to the next", 3, RepeatAll, 0, kStarts, 1, 1},
      {"RepeatAll wraps after the last", 3, RepeatAll, 2, kStarts, 0, 1},
      {"Off goes to the next", 3, Off, 0, kStarts, 1, 1},
      {"Off goes to the last", 3, Off, 1, kStarts, 2, 1},
      {"Off after the last leaves the device open", 3, Off, 2, kLeavesEngine, 2, 0},
      {"Off with one song stops", 1, Off, 0, kStopsEngine, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> names;
    for (int i = 0; i < c.songs; i++) names.push_back("s" + std::to_string(i) + ".mid");
    std::vector<std::string> songs = MakeSongs(names, 30);
    LoadList(songs);
    SelectItem(c.caret);
    Press(ID_PLAY);
    // Set after PLAY, so each case starts its song in the same way and only the handling of the
    // end depends on the mode.
    playMode = c.mode;
    // Kept from before the end, so that a replay can be shown to use the same open device.
    MCIDEVICEID device = playerDevice.deviceId;
    TakeMciCommands();
    // The mark survives only if the panel is not painted again, which tells a silent replay from
    // the outcomes that redraw.
    MarkPanel();
    Notify(MCI_NOTIFY_SUCCESSFUL);
    std::vector<testhooks::MciCommand> commands = TakeMciCommands();
    EXPECT_EQ(playMode, c.mode);  // a song end never changes the mode
    EXPECT_EQ(playing, c.playingAfter);
    switch (c.outcome) {
      // A replay is a single play from position 0 on the open device. It names the window as
      // callback again, since without a notification the next end would go unnoticed and the
      // repeat would stop.
      case kReplays:
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].message, (UINT)MCI_PLAY);
        EXPECT_EQ(commands[0].device, device);
        EXPECT_EQ(commands[0].from, 0u);
        EXPECT_EQ(commands[0].callback, mainWindow);
        EXPECT_EQ(ListBoxInfo().caret, c.caret);
        EXPECT_TRUE(PanelMarked());  // not repainted
        break;
      // The old device is stopped and closed before the next song is opened, and list box, title
      // and panel all follow the new item. The braces give the local title a scope of its own,
      // which a switch needs for an initialised variable.
      case kStarts: {
        ASSERT_EQ(commands.size(), 4u);
        EXPECT_EQ(commands[0].message, (UINT)MCI_STOP);
        EXPECT_EQ(commands[1].message, (UINT)MCI_CLOSE);
        EXPECT_EQ(commands[2].message, (UINT)MCI_OPEN);
        EXPECT_EQ(commands[2].elementName, songs[c.next]);
        EXPECT_EQ(commands[3].message, (UINT)MCI_PLAY);
        EXPECT_EQ(ListBoxInfo().caret, c.next);
        EXPECT_EQ(ListBoxInfo().selected, c.next);
        std::string title = names[c.next];
        EXPECT_STREQ(currentTitle, title.c_str());
        EXPECT_FALSE(PanelMarked());
        break;
      }
      // With a single song in the list, Off closes the device, unlike the end of a longer list in
      // the next case.
      case kStopsEngine:
        ASSERT_EQ(commands.size(), 2u);
        EXPECT_EQ(commands[0].message, (UINT)MCI_STOP);
        EXPECT_EQ(commands[1].message, (UINT)MCI_CLOSE);
        EXPECT_EQ(playerDevice.isOpen, 0);
        EXPECT_FALSE(PanelMarked());
        break;
      // No command is sent after the last of several songs. Only the playing flag and the panel
      // change, and the device stays open.
      case kLeavesEngine:
        EXPECT_TRUE(commands.empty());
        EXPECT_EQ(playerDevice.isOpen, 1);
        EXPECT_EQ(ListBoxInfo().caret, c.caret);  // the last item stays selected
        EXPECT_FALSE(PanelMarked());
        EXPECT_GT(ScanRegion(mainWindow, 128, 68, 64, 16, kBlue).lit, 0);  // "STOP"
        break;
    }
    // Closes the device that some outcomes leave open before the next case starts.
    Press(ID_STOP);
  }
}

TEST_F(PlayerTest, SongEndInRandomStartsTheGeneratorsPick) {
  std::vector<std::string> songs = MakeSongs({"0.mid", "1.mid", "2.mid"}, 30);
  LoadList(songs);
  Press(ID_PLAY);
  playMode = Random;
  // The test runs the same generator beside the player's, from the same seed, with 32-bit
  // wraparound. Bits 16 to 30 of the state, modulo the number of songs, give the pick. From 99 the
  // first state is 2246852224, its bits give 1516, and 1516 % 3 picks 1.mid.
  uint32_t state = 99;
  SeedRandom(99);
  for (int round = 0; round < 5; round++) {
    SCOPED_TRACE(round);
    state = state * 22695477u + 1u;
    int expected = (int)((state >> 16) & 0x7FFF) % 3;
    TakeMciCommands();
    Notify(MCI_NOTIFY_SUCCESSFUL);
    std::vector<testhooks::MciCommand> commands = TakeMciCommands();
    // Four commands are wanted in every round, so a pick that falls on the current song also
    // closes and reopens it.
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[2].elementName, songs[expected]);
    EXPECT_EQ(ListBoxInfo().caret, expected);
    EXPECT_EQ(playMode, Random);
  }
}

TEST_F(PlayerTest, TheNextSongFollowsTheItemTheUserSelected) {
  std::vector<std::string> songs = MakeSongs({"a.mid", "b.mid", "c.mid", "d.mid"}, 30);
  for (int mode : {Off, RepeatAll}) {
    SCOPED_TRACE(mode);
    LoadList(songs);
    Press(ID_PLAY);  // a.mid
    playMode = mode;
    // The caret moves away from the playing song. The end must then lead to item 3, the one after
    // the selection, and not to b.mid, the one after a.mid.
    SelectItem(2);
    TakeMciCommands();
    Notify(MCI_NOTIFY_SUCCESSFUL);
    std::vector<testhooks::MciCommand> commands = TakeMciCommands();
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[2].elementName, songs[3]);
    EXPECT_STREQ(currentTitle, "d.mid");
  }
}

TEST_F(PlayerTest, OnlyASuccessfulNotificationEndsASong) {
  struct Case {
    WPARAM code;
    bool counts;
  };
  // The code has to equal MCI_NOTIFY_SUCCESSFUL, which is 1, as a whole. A test of the lowest bit
  // would also accept 3 and 0x101, and one of the low byte alone would accept 0x101.
  const Case cases[] = {
      {MCI_NOTIFY_SUPERSEDED, false}, {MCI_NOTIFY_ABORTED, false}, {MCI_NOTIFY_FAILURE, false},
      {0, false}, {3, false}, {0x101, false}, {MCI_NOTIFY_SUCCESSFUL, true},
  };
  std::vector<std::string> songs = MakeSongs({"a.mid", "b.mid"}, 30);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Loading the list again puts the caret back on item 0, so every code meets the same state.
    LoadList(songs);
    Press(ID_PLAY);
    TakeMciCommands();
    MarkPanel();
    Notify(c.code);
    std::vector<testhooks::MciCommand> commands = TakeMciCommands();
    if (c.counts) {
      EXPECT_EQ(commands.size(), 4u);
      EXPECT_EQ(ListBoxInfo().caret, 1);
      EXPECT_FALSE(PanelMarked());
    } else {
      EXPECT_TRUE(commands.empty());
      EXPECT_EQ(ListBoxInfo().caret, 0);
      EXPECT_STREQ(currentTitle, "a.mid");
      EXPECT_EQ(playing, 1);
      EXPECT_TRUE(PanelMarked());  // nothing repainted
    }
  }
}

TEST_F(PlayerTest, SongEndWithNothingPlayedYetIsHarmless) {
  struct Case {
    int mode;
    int songs;
  };
  // The cases without a song come first, because a file opened by a later case would stay loaded.
  const Case cases[] = {{Off, 0}, {RepeatOne, 0}, {Off, 1}, {RepeatOne, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode * 10 + c.songs);
    if (c.songs) OpenMidi(MakeSongs({"only.mid"}, 30)[0]);
    playMode = c.mode;
    TakeMciCommands();
    Notify(MCI_NOTIFY_SUCCESSFUL);
    EXPECT_TRUE(TakeMciCommands().empty());  // nothing is open, so nothing is sent
    EXPECT_EQ(playing, 0);
  }
}

// Real songs that end by themselves, through the layer's sequencer.
TEST_F(PlayerTest, OffPlaysAListOnceInOrderThroughRealSongEnds) {
  std::vector<std::string> songs = MakeSongs({"one.mid", "two.mid", "three.mid"}, 0.3);
  LoadList(songs);
  Press(ID_PLAY);
  // The flag stays 0 only after the third song, since each earlier end starts the next one. The
  // limit is far above the playing time of about a second.
  ASSERT_TRUE(testhooks::PumpUntil([] { return playing == 0; }, 20000));
  std::vector<std::string> opened;
  int notified = 0;
  for (const testhooks::MciCommand& command : TakeMciCommands()) {
    if (command.message == MCI_OPEN) opened.push_back(command.elementName);
    // This counts play commands, one for each song started, not the notifications that arrive.
    if (command.message == MCI_PLAY) notified++;
  }
  EXPECT_EQ(opened, songs);
  EXPECT_EQ(notified, 3);
  EXPECT_EQ(ListBoxInfo().caret, 2);
  EXPECT_STREQ(currentTitle, "three.mid");
  EXPECT_EQ(playerDevice.isOpen, 1);  // left open until the next play, STOP or close
}

TEST_F(PlayerTest, RepeatOneReplaysARealSongWithoutReopeningIt) {
  std::vector<std::string> songs = MakeSongs({"loop.mid"}, 0.2);
  OpenMidi(songs[0]);
  Press(ID_LOOP);
  ASSERT_EQ(playMode, RepeatOne);
  Press(ID_PLAY);
  // Reads the record without emptying it, because the wait calls this again and again and the
  // count has to grow from the first PLAY on.
  auto plays = [] {
    int count = 0;
    for (const testhooks::MciCommand& command : testhooks::MciCommands())
      if (command.message == MCI_PLAY) count++;
    return count;
  };
  // Three plays are the first start and two replays, so the song has really ended twice.
  ASSERT_TRUE(testhooks::PumpUntil([&] { return plays() >= 3; }, 20000));
  int opens = 0;
  for (const testhooks::MciCommand& command : testhooks::MciCommands())
    if (command.message == MCI_OPEN) opens++;
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(playing, 1);
}

TEST_F(PlayerTest, RepeatAllWrapsAroundThroughRealSongEnds) {
  std::vector<std::string> songs = MakeSongs({"x.mid", "y.mid"}, 0.2);
  LoadList(songs);
  // Two presses go from Off through RepeatOne to RepeatAll.
  Press(ID_LOOP);
  Press(ID_LOOP);
  ASSERT_EQ(playMode, RepeatAll);
  Press(ID_PLAY);
  auto opens = [] {
    std::vector<std::string> names;
    for (const testhooks::MciCommand& command : testhooks::MciCommands())
      if (command.message == MCI_OPEN) names.push_back(command.elementName);
    return names;
  };
  // Five opens of a two-song list give x, y, x, y, x, which takes the player past the end of the
  // list twice.
  ASSERT_TRUE(testhooks::PumpUntil([&] { return opens().size() >= 5; }, 20000));
  std::vector<std::string> names = opens();
  for (size_t i = 0; i < 5; i++) EXPECT_EQ(names[i], songs[i % 2]) << i;
  EXPECT_EQ(playing, 1);
}
