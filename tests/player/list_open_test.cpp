// LIST OPEN: the dialog, the reading into the table and the list box, the
// limits of the table, and a list that cannot be opened.
#include <sys/stat.h>
#include <unistd.h>

#include "engine_mci/mci_engine.h"
#include "tests/player/player_fixture.h"
#include "tests/support/dialog_checks.h"
#include "tests/support/file_holder_client.h"

// "ファイルアクセスエラー"
static const char kFileAccessError[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x83\x41\x83\x4E\x83\x5A\x83\x58\x83\x47\x83\x89\x81\x5B";

// The cancel is queued before the press because the dialog is modal: Press comes back only once
// the dialog has been answered.
TEST_F(PlayerTest, ListOpenShowsItsDialog) {
  testhooks::QueueDialogCancel();
  Press(ID_LIST_OPEN);
  std::vector<testhooks::DialogRecord> dialogs = testhooks::DialogsShown();
  ASSERT_EQ(dialogs.size(), 1u);
  ExpectDialog(dialogs[0], kListOpenDialog, mainWindow);
}

// A NUL byte ends each entry, and bytes after the last NUL are dropped. The title is what follows
// the last 5C byte of the path. So the 17 bytes "D:\M\a.mid", NUL, "D:\M\b" give one entry titled
// a.mid, and a path that ends in a backslash gives an entry with an empty title.
TEST_F(PlayerTest, ListFilesGiveTheirEntriesByTheReadingAndTitleRules) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> titles;
  };
  // The byte counts are passed because a string built from a plain literal would end at its first
  // NUL. Each count takes in the NULs written in the literal but not the terminator the compiler
  // adds: "x.mid\0" is 6.
  const Case cases[] = {
      {"two entries", std::string("D:\\a\\x.mid\0E:\\y.mid\0", 20), {"x.mid", "y.mid"}},
      {"no backslash", std::string("x.mid\0", 6), {"x.mid"}},
      {"leading backslash", std::string("\\x.mid\0", 7), {"x.mid"}},
      {"trailing backslash", std::string("D:\\dir\\\0E:\\z.mid\0", 17), {"", "z.mid"}},
      {"two NULs in a row", std::string("D:\\a.mid\0\0D:\\b.mid\0", 19), {"a.mid", "", "b.mid"}},
      {"starts with a NUL", std::string("\0D:\\a.mid\0", 10), {"", "a.mid"}},
      {"final NUL missing", std::string("D:\\M\\a.mid\0D:\\M\\b", 17), {"a.mid"}},
      {"no NUL at all", std::string("D:\\M\\a.mid"), {}},
      {"empty file", std::string(), {}},
      // The katakana so is 83 5C: its second byte counts as a backslash.
      {"katakana so", std::string("D:\\M\\\x83\x5C\x83\x93\x83\x4F.mid\0", 16), {"\x83\x93\x83\x4F.mid"}},
      {"so at the end", std::string("D:\\M\\a\x83\x5C\0", 9), {""}},
      {"double-byte name", std::string("D:\\\x89\xB9\x8A\x79.mid\0", 12), {"\x89\xB9\x8A\x79.mid"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string host = dir + "/case.snl";
    // Every case overwrites the same file and loads it over the previous case's list, so the cases
    // that expect no titles also show that the old entries are cleared.
    WriteHostFile(host, c.bytes);
    testhooks::QueueDialogFile(WindowsPath(host));
    Press(ID_LIST_OPEN);
    EXPECT_EQ(ListItems(), c.titles);
    // Empty entries count too: two NULs in a row give three entries, the middle one blank in both
    // the table and the list box.
    EXPECT_EQ(entryCount, (int)c.titles.size());
    for (size_t i = 0; i < c.titles.size(); i++) EXPECT_EQ(entryTable[i].title, c.titles[i]) << i;
    // The flag is set even when the file gave no entry at all, so it means that a list was read,
    // not that there is something to play.
    EXPECT_EQ(listLoaded, 1);
    EXPECT_EQ(playing, 0);
    EXPECT_EQ(playMode, Off);
    if (!c.titles.empty()) {
      EXPECT_EQ(ListBoxInfo().selected, 0);
    }
  }
}

TEST_F(PlayerTest, ListPathsAreKeptWholeAndPlayedAsStored) {
  std::vector<std::string> songs = MakeSongs({"first.mid", "second.mid"}, 30);
  LoadList(songs);
  for (int i = 0; i < 2; i++) EXPECT_EQ(std::string(entryTable[i].path), songs[i]);
  SelectItem(1);
  // Empties the command record, so that what is taken after the press comes from PLAY alone.
  TakeMciCommands();
  Press(ID_PLAY);
  std::vector<testhooks::MciCommand> commands = TakeMciCommands();
  // Nothing was open before, so PLAY needs only an open and a play. With a song already open, a
  // stop and a close would come first.
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].elementName, songs[1]);
  EXPECT_EQ(commands[0].result, 0u);
}

// The table takes 512 entries, paths of up to 511 bytes and titles of up to 255. An overlong path
// drops its entry and leaves no gap, while an overlong title is only shortened.
TEST_F(PlayerTest, ListsBeyondTheTableAreReadWithinItsLimits) {
  // 3 bytes of drive, 504 letters and 4 of extension make 511, the longest path kept. The next
  // string has one letter more and falls just outside.
  std::string path511 = "D:\\" + std::string(504, 'p') + ".mid";  // 511 bytes
  std::string path512 = "D:\\" + std::string(505, 'q') + ".mid";  // 512 bytes
  std::string longTitle = "D:\\" + std::string(300, 't');         // a 300-byte title
  // A 256-byte title of double-byte characters: the cut may not halve one.
  std::string wideTitle = "D:\\xy";
  // With the two letters in front, 150 characters of two bytes make a title of 302 bytes. The odd
  // limit of 255 then falls in the middle of a character.
  for (int i = 0; i < 150; i++) wideTitle += "\x89\xB9";
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    int entries;
    std::vector<std::string> expectedPaths;  // checked from entry 0
    std::vector<std::string> expectedTitles;
  };
  std::vector<std::string> many;
  // Three entries more than the table holds: s512.mid to s514.mid have to be left out.
  for (int i = 0; i < 515; i++) many.push_back("D:\\s" + std::to_string(i) + ".mid");
  std::string cutWide = "xy";
  for (int i = 0; i < 126; i++) cutWide += "\x89\xB9";  // 254 bytes: a 256th would halve one
  // Titles start at byte 3, after "D:\", which is why the expected title of the 511-byte path is
  // its substring from 3, cut to 255 bytes.
  const Case cases[] = {
      {"more than 512 entries", many, 512,
       {"D:\\s0.mid"}, {"s0.mid"}},
      {"path of 511 bytes is kept", {path511, "D:\\b.mid"}, 2,
       {path511, "D:\\b.mid"}, {path511.substr(3, 255), "b.mid"}},
      {"path of 512 bytes is skipped whole", {"D:\\a.mid", path512, "D:\\b.mid"}, 2,
       {"D:\\a.mid", "D:\\b.mid"}, {"a.mid", "b.mid"}},
      {"long title is cut, path whole", {longTitle}, 1,
       {longTitle}, {std::string(255, 't')}},
      {"wide title is cut between characters", {wideTitle}, 1,
       {wideTitle}, {cutWide}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadList(c.paths);
    EXPECT_EQ(entryCount, c.entries);
    EXPECT_EQ((int)ListItems().size(), c.entries);
    // The expected lists may be shorter than the table. The case with 512 entries names only its
    // first one, and the table's last entry is checked after the loop.
    for (size_t i = 0; i < c.expectedPaths.size(); i++) {
      EXPECT_EQ(std::string(entryTable[i].path), c.expectedPaths[i]) << i;
      EXPECT_EQ(std::string(entryTable[i].title), c.expectedTitles[i]) << i;
      EXPECT_EQ(ListItems()[i], c.expectedTitles[i]) << i;
    }
  }
  // The 512th entry is the last one read.
  LoadList(many);
  EXPECT_STREQ(entryTable[511].title, "s511.mid");
  EXPECT_EQ(ListItems().back(), "s511.mid");
}

TEST_F(PlayerTest, ListOpenStopsTheSongAndResetsTheModeButKeepsTheTitle) {
  std::vector<std::string> songs = MakeSongs({"a.mid", "b.mid", "c.mid"}, 30);
  for (int mode : {RepeatAll, Random}) {
    SCOPED_TRACE(mode);
    LoadList(songs);
    SelectItem(2);
    Press(ID_PLAY);
    // The mode is set after PLAY and directly in the variable, so the list is opened with a song
    // playing and a mode that differs from the Off it must be reset to.
    playMode = mode;
    TakeMciCommands();
    LoadList({songs[1], songs[0]});
    std::vector<testhooks::MciCommand> commands = TakeMciCommands();
    // Exactly two commands: the old song is stopped and closed, and no song of the new list is
    // opened until PLAY is pressed.
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].message, (UINT)MCI_STOP);
    EXPECT_EQ(commands[1].message, (UINT)MCI_CLOSE);
    EXPECT_EQ(ListItems(), (std::vector<std::string>{"b.mid", "a.mid"}));
    EXPECT_EQ(ListBoxInfo().selected, 0);
    EXPECT_EQ(playMode, Off);
    EXPECT_EQ(playing, 0);
    // The title still names the song that was stopped, although c.mid is not in the new list. It
    // changes when a song is started, not when a list is read.
    EXPECT_STREQ(currentTitle, "c.mid");
    EXPECT_EQ(ScanRegion(mainWindow, 4, 68, 100, 16, kGrey).otherHue, 0);  // OFF in silver
    EXPECT_GT(ScanRegion(mainWindow, 128, 68, 64, 16, kBlue).lit, 0);     // STOP
    EXPECT_GT(ScanRegion(mainWindow, 4, 84, 40, 16, kGrey).lit, 0);       // c.mid
  }
}

TEST_F(PlayerTest, AnEmptyListStopsTheSongAndLeavesNothingToPlay) {
  LoadList(MakeSongs({"a.mid"}, 30));
  Press(ID_PLAY);
  TakeMciCommands();
  LoadList({});
  EXPECT_EQ(TakeMciCommands().size(), 2u);  // stop, close
  EXPECT_TRUE(ListItems().empty());
  EXPECT_EQ(entryCount, 0);
  EXPECT_EQ(listLoaded, 1);
  Press(ID_PLAY);
  // PLAY has to look at the number of entries, since listLoaded is 1 here and would not hold it
  // back.
  EXPECT_TRUE(TakeMciCommands().empty());
  EXPECT_EQ(playing, 0);
}

TEST_F(PlayerTest, CancelledOrFailedListOpenLetsTheSongPlayOn) {
  // A path that does not fit the dialog's 256-byte buffer fails the dialog.
  std::string longDir = dir + "/" + std::string(200, 'd');
  ASSERT_EQ(mkdir(longDir.c_str(), 0755), 0);
  std::string longList = longDir + "/" + std::string(60, 'l') + ".snl";
  WriteHostFile(longList, ListBytes({"D:\\z.mid"}));
  ASSERT_GT(WindowsPath(longList).size(), 255u);
  for (bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancelled" : "path too long");
    LoadList(MakeSongs({"a.mid", "b.mid", "c.mid"}, 30));
    SelectItem(1);
    Press(ID_PLAY);
    // One LOOP press goes from Off to RepeatOne, so a reset of the mode would show. The list
    // loaded at the top of each round brings the mode back to Off, and the second round starts the
    // same way.
    Press(ID_LOOP);
    TakeMciCommands();
    // Message box records are kept rather than taken, so the test compares the count before and
    // after.
    size_t boxes = testhooks::MessageBoxesShown().size();
    if (cancel) {
      testhooks::QueueDialogCancel();
    } else {
      testhooks::QueueDialogFile(WindowsPath(longList));
    }
    Press(ID_LIST_OPEN);
    EXPECT_TRUE(TakeMciCommands().empty());
    EXPECT_EQ(playerDevice.isOpen, 1);
    EXPECT_EQ(ListItems(), (std::vector<std::string>{"a.mid", "b.mid", "c.mid"}));
    EXPECT_EQ(ListBoxInfo().caret, 1);
    EXPECT_EQ(playMode, RepeatOne);
    EXPECT_EQ(playing, 1);
    EXPECT_EQ(UiState, 1);
    EXPECT_EQ(testhooks::MessageBoxesShown().size(), boxes);  // no message
    EXPECT_GT(ScanRegion(mainWindow, 128, 68, 64, 16, kGreen).lit, 0);  // still PLAY
    Press(ID_STOP);
  }
}

// The open fails once because another handle refuses to share the file, and once because the file
// is gone by then. Both must end in the same message box, with list, caret, song and mode of
// operation untouched.
TEST_F(PlayerTest, AListThatCannotBeOpenedShowsTheErrorBoxAndChangesNothing) {
  enum Why { kHeldOpen, kVanished };
  for (Why why : {kHeldOpen, kVanished}) {
    SCOPED_TRACE(why);
    std::vector<std::string> songs = MakeSongs({"a.mid", "b.mid"}, 30);
    LoadList(songs);
    SelectItem(1);
    Press(ID_PLAY);
    TakeMciCommands();
    std::string host = dir + "/other.snl";
    WriteHostFile(host, ListBytes({"D:\\z.mid"}));
    HANDLE holder = INVALID_HANDLE_VALUE;
    if (why == kHeldOpen) {
      // Another reader holds the list open without sharing.
      holder = CreateFileA(WindowsPath(host).c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, NULL);
      ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    } else {
      // The file has to exist while the dialog returns its path and be missing when the player
      // opens it, so the deletion is hung on the end of the dialog. The lambda takes its own copy
      // of the path.
      testhooks::SetDialogEpilogue([host] { unlink(host.c_str()); });
    }
    size_t boxesBefore = testhooks::MessageBoxesShown().size();
    testhooks::QueueDialogFile(WindowsPath(host));
    Press(ID_LIST_OPEN);
    // Closed before the assertions, because a failing ASSERT leaves the test at once and would
    // leave the handle open. In the vanished case there is no handle to close.
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    std::vector<testhooks::MessageBoxRecord> boxes = testhooks::MessageBoxesShown();
    ASSERT_EQ(boxes.size(), boxesBefore + 1);
    EXPECT_EQ(boxes.back().owner, mainWindow);
    EXPECT_EQ(boxes.back().text, kFileAccessError);
    EXPECT_EQ(boxes.back().caption, "File error");
    EXPECT_EQ(boxes.back().type, 0x00000010u);
    EXPECT_EQ(ListItems(), (std::vector<std::string>{"a.mid", "b.mid"}));
    EXPECT_EQ(ListBoxInfo().caret, 1);
    EXPECT_EQ(entryCount, 2);
    EXPECT_EQ(playing, 1);
    EXPECT_TRUE(TakeMciCommands().empty());
    EXPECT_EQ(UiState, 1);
  }
}

TEST_F(PlayerTest, CommandsAreDroppedWhileTheErrorBoxIsUp) {
  std::string host = dir + "/held.snl";
  WriteHostFile(host, ListBytes({"D:\\z.mid"}));
  HANDLE holder = CreateFileA(WindowsPath(host).c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  testhooks::QueueDialogFile(WindowsPath(host));
  // Neither variable can keep -1 and pass, so an interlude that never ran is noticed.
  int stateInDialog = -1;
  int stateInBox = -1;
  // The interludes nest: the outer one runs inside the dialog and installs the inner one, which
  // then runs inside the error box. Both write to locals by reference, which holds because Press
  // returns only after both loops have ended.
  testhooks::SetModalInterlude([&] {
    stateInDialog = UiState;
    // The next modal loop is the error box's.
    testhooks::SetModalInterlude([&] {
      stateInBox = UiState;
      // Posting only queues the command. It must be pumped here, while the box is still up and
      // UiState is 2, or it would be handled later, when the player accepts commands again.
      PostMessageA(mainWindow, WM_COMMAND, ID_LOOP, 0);
      testhooks::PumpMessages(0);
    });
  });
  Press(ID_LIST_OPEN);
  CloseHandle(holder);
  EXPECT_EQ(stateInDialog, 2);
  EXPECT_EQ(stateInBox, 2);
  EXPECT_EQ(playMode, Off);  // the LOOP was dropped
  EXPECT_EQ(UiState, 1);
}

// LIST OPEN holds the list without sharing while it reads it: another
// program that would read or write it alongside, even one that shares, is
// refused until the list is closed.
TEST_F(PlayerTest, ListOpenSharesTheFileWithNobodyWhileItReads) {
  std::string host = dir + "/shared.snl";
  WriteHostFile(host, ListBytes({"D:\\a.mid", "D:\\b.mid"}));
  std::string path = WindowsPath(host);
  testhooks::QueueDialogFile(path);
  SharedOpenDuring met = TrySharedOpenDuring(path, [&] { Press(ID_LIST_OPEN); });
  // One open was met, so the refusal checked next concerns a real opening of the list by the
  // player.
  EXPECT_EQ(met.opens, 1);
  EXPECT_FALSE(met.otherGotIn) << "another opener got in while LIST OPEN had the list";
  EXPECT_EQ(ListItems(), (std::vector<std::string>{"a.mid", "b.mid"}));
  // An exclusive handle still held by the player would refuse this opener as well, so its success
  // shows that the list was closed.
  FileHolder after;
  EXPECT_TRUE(after.Hold(path, FILE_SHARE_READ | FILE_SHARE_WRITE)) << "the list was left open";
}

// A song end handled while the LIST OPEN dialog is up moves the player on;
// LIST OPEN then goes on from there: cancelled, the song the end started
// plays on; with a list read, that song is stopped and its title kept.
TEST_F(PlayerTest, ListOpenContinuesWithTheStateASongEndLeft) {
  struct Case {
    const char* name;
    bool cancel;
  };
  const Case cases[] = {{"cancelled", true}, {"a list read", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> songs = MakeSongs({"a.mid", "b.mid"}, 30);
    LoadList(songs);
    Press(ID_PLAY);  // a.mid, Off
    std::string host = dir + "/next.snl";
    WriteHostFile(host, ListBytes({"D:\\x.mid", "D:\\y.mid", "D:\\z.mid"}));
    int caretAfterSongEnd = -1;
    // Runs while Press is inside the dialog. The songs last 30 seconds, so the end posted here is
    // the only one that can occur.
    testhooks::SetModalInterlude([&] {
      // Unlike a button command, the notification is acted on while the dialog is up. In mode Off
      // it moves the caret from item 0 to item 1 and starts b.mid.
      PostMessageA(mainWindow, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, 0);
      testhooks::PumpMessages(0);
      caretAfterSongEnd = ListBoxInfo().caret;
    });
    TakeMciCommands();
    if (c.cancel)
      testhooks::QueueDialogCancel();
    else
      testhooks::QueueDialogFile(WindowsPath(host));
    Press(ID_LIST_OPEN);
    EXPECT_EQ(caretAfterSongEnd, 1);       // the song end went on to b.mid
    EXPECT_STREQ(currentTitle, "b.mid");  // started during the dialog, kept either way
    std::vector<testhooks::MciCommand> commands = TakeMciCommands();
    bool bStarted = false;
    // The open is searched for, not expected at a fixed place, because with a list read a stop and
    // a close follow the start of b.mid.
    for (const testhooks::MciCommand& command : commands)
      bStarted = bStarted || (command.message == MCI_OPEN && command.elementName == songs[1]);
    EXPECT_TRUE(bStarted);
    if (c.cancel) {
      EXPECT_EQ(ListItems(), (std::vector<std::string>{"a.mid", "b.mid"}));
      EXPECT_EQ(playing, 1);
      EXPECT_EQ(playerDevice.isOpen, 1);  // b.mid plays on
      // A play as the last command means that the cancelled dialog sent nothing after the song end
      // had started b.mid.
      EXPECT_EQ(commands.back().message, (UINT)MCI_PLAY);
    } else {
      EXPECT_EQ(ListItems(), (std::vector<std::string>{"x.mid", "y.mid", "z.mid"}));
      EXPECT_EQ(entryCount, 3);
      EXPECT_EQ(playing, 0);
      EXPECT_EQ(playMode, Off);
      EXPECT_EQ(playerDevice.isOpen, 0);  // LIST OPEN stopped what the song end started
    }
    EXPECT_EQ(UiState, 1);
    Press(ID_STOP);
  }
}
