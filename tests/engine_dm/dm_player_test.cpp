// sonrel_dm as a whole, through the shell's real window procedure: the
// engine started at the first paint, songs played to their real ends in the
// play modes, the failed-load rule, and the setup error.
#include <stdio.h>
#include <stdlib.h>

#include "platform/linux/plat_sound.h"

#include "player/player_shell.h"
#include "player/player_state.h"
#include "tests/engine_dm/dm_fixture.h"
#include "tests/support/player_shell_fixture.h"

namespace {

int Calls(const char* name) { return testhooks::CallCount(name); }

// sonrel_dm's shell on the shell fixture; the sound output is closed after
// every test, as the engine's own tests close it.
PlayerShellTest::Setup DmShellSetup(bool openInSetUp) {
  PlayerShellTest::Setup setup;
  setup.scratch = "engine-dm";
  setup.openInSetUp = openInSetUp;
  setup.closeSoundAfterEach = true;
  return setup;
}

class EngineDmPlayerTest : public PlayerShellTest {
 protected:
  EngineDmPlayerTest() : PlayerShellTest(kDmShell, DmShellSetup(true)) {}
  void SetUp() override {
    // A fresh layer takes every window down: each test opens the player
    // anew through its own start-up, and the first paint starts the engine.
    ASSERT_NO_FATAL_FAILURE(PlayerShellTest::SetUp());
    ASSERT_EQ(engineStarted, 1);
    ASSERT_NE(performance, nullptr);
    ASSERT_EQ(notifyWindow, mainWindow);
  }
};

// The cases that set something before the window opens.
class EngineDmShellTest : public PlayerShellTest {
 protected:
  EngineDmShellTest() : PlayerShellTest(kDmShell, DmShellSetup(false)) {}
};

TEST_F(EngineDmPlayerTest, OneSongPlaysToItsEndAndStops) {
  OpenMidi(SongFile("one.mid", FixtureMidi(0.3)));
  int stops = Calls("Stop");
  Press(ID_PLAY);
  EXPECT_EQ(playing, 1);
  EXPECT_STREQ(currentTitle, "one.mid");
  EXPECT_EQ(testhooks::PerformanceMasterVolume(), 250);
  EXPECT_EQ(Calls("PlaySegment"), 1);
  ASSERT_TRUE(PlayUntil([] { return playing == 0; }));
  // Off with one song: the end stops the engine.
  EXPECT_GT(Calls("Stop"), stops);
  EXPECT_EQ(Calls("PlaySegment"), 1);
}

TEST_F(EngineDmPlayerTest, ListInOffPlaysEverySongOnceInOrder) {
  LoadFullList({SongFile("a.mid", FixtureMidi(0.3)), SongFile("b.mid", FixtureMidi(0.3)),
            SongFile("c.mid", FixtureMidi(0.3))});
  Press(ID_PLAY);
  ASSERT_TRUE(PlayUntil([] { return playing == 0; }));
  EXPECT_EQ(titlesSeen, (std::vector<std::string>{"a.mid", "b.mid", "c.mid"}));
  EXPECT_EQ(Caret(), 2);
  EXPECT_EQ(Calls("PlaySegment"), 3);
  // One slot, one byte further for every song.
  std::vector<const uint8_t*> images = testhooks::LoaderImages();
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images[1] - images[0], 1);
  EXPECT_EQ(images[2] - images[0], 2);
  // The volume is set for the user's PLAY only, not for the advances.
  EXPECT_EQ(Calls("SetGlobalParam"), 1);
}

TEST_F(EngineDmPlayerTest, RepeatAllWrapsToTheFirstSong) {
  LoadFullList({SongFile("a.mid", FixtureMidi(0.3)), SongFile("b.mid", FixtureMidi(0.3))});
  Press(ID_LOOP);
  Press(ID_LOOP);
  ASSERT_EQ(playMode, RepeatAll);
  Press(ID_PLAY);
  ASSERT_TRUE(PlayUntil([&] { return titlesSeen.size() >= 3; }));
  EXPECT_EQ(titlesSeen, (std::vector<std::string>{"a.mid", "b.mid", "a.mid"}));
  EXPECT_EQ(playing, 1);
  Press(ID_STOP);
  EXPECT_EQ(playing, 0);
  EXPECT_EQ(playMode, Off);
}

TEST_F(EngineDmPlayerTest, RepeatOneReplaysWithoutReloading) {
  OpenMidi(SongFile("one.mid", FixtureMidi(0.3)));
  Press(ID_LOOP);
  ASSERT_EQ(playMode, RepeatOne);
  Press(ID_PLAY);
  ASSERT_TRUE(PlayUntil([] { return testhooks::CallCount("PlaySegment") >= 3; }));
  EXPECT_EQ(testhooks::LoaderImages().size(), 1u);
  EXPECT_EQ(segmentSlots[0].offset, 0);
  EXPECT_EQ(Calls("SetGlobalParam"), 1);
  EXPECT_EQ(playing, 1);
  Press(ID_STOP);
}

TEST_F(EngineDmPlayerTest, RandomPicksByTheShellsGeneratorAtEverySongEnd) {
  LoadFullList({SongFile("a.mid", FixtureMidi(0.3)), SongFile("b.mid", FixtureMidi(0.3)),
            SongFile("c.mid", FixtureMidi(0.3))});
  for (int i = 0; i < 3; i++) Press(ID_LOOP);
  ASSERT_EQ(playMode, Random);
  // The same generator, seeded as the fixture seeded the shell's.
  uint32_t state = randomState;
  std::vector<std::string> expected;
  const char* titles[] = {"a.mid", "b.mid", "c.mid"};
  for (int i = 0; i < 4; i++) {
    state = state * 22695477u + 1u;
    expected.push_back(titles[((state >> 16) & 0x7FFF) % 3]);
  }
  // The title of every song started, noted as each play begins.
  std::vector<std::string> started;
  int plays = 0;
  Press(ID_PLAY);
  ASSERT_TRUE(WaitFor([&] {
    int now = testhooks::CallCount("PlaySegment");
    if (now > plays) {
      plays = now;
      started.push_back(currentTitle);
    }
    return plays >= 4;
  }));
  EXPECT_EQ(started, expected);
  EXPECT_STREQ(titles[Caret()], currentTitle);
  // The random pick of PLAY is the user's play and sets the volume; the
  // picks at the song ends do not.
  EXPECT_EQ(Calls("SetGlobalParam"), 1);
  Press(ID_STOP);
  EXPECT_EQ(playMode, Off);
}

TEST_F(EngineDmPlayerTest, SongEndMessageCountsWhateverItsParameters) {
  LoadFullList({SongFile("a.mid", FixtureMidi(30)), SongFile("b.mid", FixtureMidi(30))});
  Press(ID_PLAY);
  PostMessageA(mainWindow, WM_SEGMENT_END, 7, 9);
  testhooks::PumpMessages(0);
  EXPECT_EQ(Caret(), 1);
  EXPECT_STREQ(currentTitle, "b.mid");
  EXPECT_EQ(Calls("PlaySegment"), 2);
}

struct FailedLoadCase {
  const char* name;
  int kind;  // 0 bad header, 1 too large, 2 missing file, 3 instruments not downloaded
};

void PrintTo(const FailedLoadCase& c, std::ostream* out) { *out << c.name; }

class EngineDmFailedLoad : public EngineDmPlayerTest,
                           public ::testing::WithParamInterface<FailedLoadCase> {};

TEST_P(EngineDmFailedLoad, StopsWhatPlaysAndPlaysNothing) {
  std::string good = SongFile("good.mid", FixtureMidi(30));
  std::string bad;
  if (GetParam().kind == 0) bad = SongFile("bad.mid", FixtureMidi(0.5, 2));
  if (GetParam().kind == 1) bad = SongFile("bad.mid", MidiBytesOfSize(MIDI_FILE_LIMIT));
  if (GetParam().kind == 2) bad = WindowsPath(dir + "/bad.mid");
  if (GetParam().kind == 3) bad = SongFile("bad.mid", FixtureMidi(0.5));
  LoadFullList({good, bad});
  Press(ID_PLAY);
  ASSERT_EQ(Calls("PlaySegment"), 1);
  int stops = Calls("Stop");
  SendMessageA(listBox, LB_SETCURSEL, 1, 0);
  // The load fails after the loader made the new segment, which stays.
  if (GetParam().kind == 3) testhooks::FailNext("SetParam:Download");
  Press(ID_PLAY);
  // The previous song neither goes on nor starts again under the new title.
  EXPECT_GT(Calls("Stop"), stops);
  EXPECT_EQ(Calls("PlaySegment"), 1);
  EXPECT_STREQ(currentTitle, "bad.mid");
  EXPECT_EQ(playing, 1);
  // Start and abort of the stopped song are taken; no song end comes.
  ASSERT_TRUE(WaitFor([] { return testhooks::CallCount("FreePMsg") >= 2; }));
  testhooks::PumpMessages(0);
  EXPECT_EQ(playing, 1);
  EXPECT_EQ(Caret(), 1);
}

INSTANTIATE_TEST_SUITE_P(EngineDmKinds, EngineDmFailedLoad,
                         ::testing::Values(FailedLoadCase{"BadHeader", 0},
                                           FailedLoadCase{"TooLarge", 1},
                                           FailedLoadCase{"Missing", 2},
                                           FailedLoadCase{"NotDownloaded", 3}),
                         [](const ::testing::TestParamInfo<FailedLoadCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(EngineDmShellTest, PlayedSongIsHeardInTheRenderedSound) {
  // The sound rendered into a WAV file of this test's own.
  std::string wav = dir + "/out.wav";
  std::string audio = getenv("SONREL_AUDIO") ? getenv("SONREL_AUDIO") : "";
  plat_sound::CloseOutput();
  setenv("SONREL_AUDIO", ("wav:" + wav).c_str(), 1);
  OpenShell();
  HWND window = mainWindow;
  if (audio.empty()) {
    unsetenv("SONREL_AUDIO");
  } else {
    setenv("SONREL_AUDIO", audio.c_str(), 1);
  }
  ASSERT_NE(window, nullptr);
  testhooks::PumpMessages(0);
  ASSERT_NE(performance, nullptr);
  std::string host = dir + "/one.mid";
  WriteHostFile(host, FixtureMidi(1.0));
  testhooks::QueueDialogFile(WindowsPath(host));
  SendMessageA(window, WM_COMMAND, ID_MIDI_OPEN, 0);
  SendMessageA(window, WM_COMMAND, ID_PLAY, 0);
  ASSERT_EQ(playing, 1);
  ASSERT_TRUE(WaitFor([] { return playing == 0; }));
  EndEngineTest();

  FILE* file = fopen(wav.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  std::vector<unsigned char> bytes;
  int ch;
  while ((ch = fgetc(file)) != EOF) bytes.push_back((unsigned char)ch);
  fclose(file);
  ASSERT_GT(bytes.size(), 44u);
  unsigned rate = bytes[24] | bytes[25] << 8 | bytes[26] << 16 | (unsigned)bytes[27] << 24;
  ASSERT_GT(rate, 0u);
  // 16-bit stereo frames; the one-second note must be clearly audible.
  size_t loudFrames = 0;
  for (size_t at = 44; at + 4 <= bytes.size(); at += 4) {
    int left = (int16_t)(bytes[at] | bytes[at + 1] << 8);
    int right = (int16_t)(bytes[at + 2] | bytes[at + 3] << 8);
    if (abs(left) > 64 || abs(right) > 64) loudFrames++;
  }
  EXPECT_GT(loudFrames, (size_t)rate / 2);
}

struct SetupErrorCase {
  const char* name;
  const char* fault;  // "" for a missing soundfont: no sound output at all
  int directSoundReleased;
};

void PrintTo(const SetupErrorCase& c, std::ostream* out) { *out << c.name; }

class EngineDmSetupError : public EngineDmShellTest,
                           public ::testing::WithParamInterface<SetupErrorCase> {};

TEST_P(EngineDmSetupError, OneBoxThenTheWindowClosesAndTheRunEnds) {
  const SetupErrorCase& c = GetParam();
  std::string soundfont = getenv("SONREL_SOUNDFONT") ? getenv("SONREL_SOUNDFONT") : "";
  if (c.fault[0]) {
    testhooks::FailNext(c.fault);
  } else {
    setenv("SONREL_SOUNDFONT", (dir + "/none.sf2").c_str(), 1);
  }
  // Paints while the box is up must not start the engine again. The box is
  // no command's: the state word stays as the controls left it.
  int stateDuringBox = -1;
  testhooks::SetModalInterlude([&stateDuringBox] {
    stateDuringBox = UiState;
    InvalidateRect(mainWindow, NULL, TRUE);
    UpdateWindow(mainWindow);
    InvalidateRect(mainWindow, NULL, TRUE);
  });
  int code = RunPlayer(NULL, engine.variant);
  if (soundfont.empty()) {
    unsetenv("SONREL_SOUNDFONT");
  } else {
    setenv("SONREL_SOUNDFONT", soundfont.c_str(), 1);
  }

  EXPECT_EQ(code, 0);
  std::vector<testhooks::MessageBoxRecord> boxes = testhooks::MessageBoxesShown();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Direct Music setup error");
  EXPECT_EQ(boxes[0].caption, "setup error");
  EXPECT_EQ(boxes[0].type, 0x10u);
  EXPECT_EQ(boxes[0].owner, mainWindow);
  EXPECT_EQ(stateDuringBox, UI_READY);
  EXPECT_FALSE(IsWindow(mainWindow));
  EXPECT_EQ(engineStarted, 1);
  EXPECT_EQ(testhooks::CallCount("DirectSoundCreate"), 1);
  EXPECT_EQ(testhooks::CallCount("Release:DirectSound"), c.directSoundReleased);
  EXPECT_EQ(testhooks::CallCount("CoUninitialize"), 1);
  EXPECT_EQ(directSound, nullptr);
  EXPECT_EQ(performance, nullptr);
  EXPECT_EQ(loader, nullptr);
}

INSTANTIATE_TEST_SUITE_P(EngineDmCauses, EngineDmSetupError,
                         ::testing::Values(SetupErrorCase{"NoSoundOutput", "", 0},
                                           SetupErrorCase{"NoDirectSound", "DirectSoundCreate", 0},
                                           SetupErrorCase{"NoLoader", "CoCreateInstance:Loader", 1},
                                           SetupErrorCase{"NoPort", "AddPort", 1}),
                         [](const ::testing::TestParamInfo<SetupErrorCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(EngineDmPlayerTest, ClosingWhilePlayingShutsTheEngineDownFirst) {
  OpenMidi(SongFile("long.mid", FixtureMidi(30)));
  Press(ID_PLAY);
  ASSERT_EQ(Calls("PlaySegment"), 1);
  HWND window = mainWindow;
  SendMessageA(window, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(window));
  // The song was stopped and everything released before the window went.
  std::vector<std::string> log = testhooks::CallLog();
  int playAt = -1, stopAt = -1, closeDownAt = -1;
  for (int i = 0; i < (int)log.size(); i++) {
    if (log[i] == "PlaySegment") playAt = i;
    if (log[i] == "Stop" && playAt >= 0 && stopAt < 0) stopAt = i;
    if (log[i] == "CloseDown") closeDownAt = i;
  }
  EXPECT_GE(playAt, 0);
  EXPECT_GT(stopAt, playAt);
  EXPECT_GT(closeDownAt, stopAt);
  EXPECT_EQ(Calls("Release:Segment"), 1);
  EXPECT_EQ(runState.load(), Stopped);
  EXPECT_EQ(performance, nullptr);
  EXPECT_EQ(directSound, nullptr);
  // WM_DESTROY asked the loop to end.
  MSG message;
  EXPECT_TRUE(PeekMessageA(&message, NULL, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, (UINT)WM_QUIT);
}

}  // namespace
