// sonrel_dm with a MIDI file that changes on disk while its slot holds the
// song: a replay plays what was loaded, the next load takes the new bytes
// (or fails cleanly when they are no longer a song).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "engine_dm/dm_engine.h"
#include "engine_dm/dm_slots.h"
#include "platform/linux/plat_sound.h"
#include "platform/testhooks.h"
#include "player/player_shell.h"
#include "player/player_state.h"
#include "tests/support/player_shell_fixture.h"
#include "tests/system/faults/fault_support.h"

namespace {

int Calls(const char* name) { return testhooks::CallCount(name); }

bool WaitFor(const std::function<bool()>& done, int ms) { return PumpInSlices(done, ms); }

// What the file turns into while the slot holds the old song.
struct ReplaceCase {
  const char* name;
  std::string (*bytes)();  // empty: the file is deleted
  bool playable;
};
const ReplaceCase kReplaceCases[] = {
    {"OtherSong", [] { return FixtureMidi(0.4, 0, 0, 40); }, true},
    {"NotMidi", [] { return std::string("RIFF\x10\0\0\0garbage!", 16); }, false},
    {"TooLarge",
     [] {
       std::string big = FixtureMidi(0.4, 0, 0, 40);
       big.resize(MIDI_FILE_LIMIT, 0);
       return big;
     },
     false},
    {"Deleted", [] { return std::string(); }, false},
};

class DmReplacedFileTest : public PlayerShellTest,
                           public ::testing::WithParamInterface<ReplaceCase> {
 protected:
  DmReplacedFileTest() : PlayerShellTest(kDmShell, DmSetup()) {}
  static Setup DmSetup() {
    Setup setup;
    setup.scratch = "dm-faults";
    return setup;
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PlayerShellTest::SetUp());
    ASSERT_EQ(engineStarted, 1);
  }
  // The bytes the loader was handed last, as long as `size`.
  std::string LastImage(size_t size) {
    std::vector<const uint8_t*> images = testhooks::LoaderImages();
    if (images.empty()) return std::string();
    return std::string((const char*)images.back(), size);
  }
};

TEST_P(DmReplacedFileTest, ReplayKeepsTheLoadedSongAndTheNextPlayLoadsAnew) {
  std::string host = dir + "/song.mid";
  std::string oldBytes = FixtureMidi(0.3, 0, 0, 0);
  WriteHostFile(host, oldBytes);
  testhooks::QueueDialogFile(WindowsPath(host));
  Press(ID_MIDI_OPEN);
  Press(ID_LOOP);
  ASSERT_EQ(playMode, RepeatOne);
  Press(ID_PLAY);
  ASSERT_EQ(Calls("PlaySegment"), 1);
  ASSERT_EQ(Calls("GetObject"), 1);
  ASSERT_EQ(LastImage(oldBytes.size()), oldBytes);

  std::string newBytes = GetParam().bytes();
  if (newBytes.empty())
    ASSERT_EQ(unlink(host.c_str()), 0);
  else
    WriteHostFile(host, newBytes);

  // The song's real end: RepeatOne replays the segment in the slot, without
  // reading the file again.
  ASSERT_TRUE(WaitFor([] { return Calls("PlaySegment") >= 2; }, 10000));
  EXPECT_EQ(Calls("GetObject"), 1);
  EXPECT_EQ(LastImage(oldBytes.size()), oldBytes);
  EXPECT_EQ(playing, 1);

  // PLAY again: a new PlayFile reads the file as it is now.
  Press(ID_STOP);
  Press(ID_PLAY);
  if (GetParam().playable) {
    EXPECT_EQ(Calls("GetObject"), 2);
    EXPECT_EQ(LastImage(newBytes.size()), newBytes);
    EXPECT_EQ(Calls("PlaySegment"), 3);
  } else {
    // Refused before the loader sees it; nothing plays, neither the new bytes
    // nor the old song under its name.
    EXPECT_EQ(Calls("GetObject"), 1);
    EXPECT_EQ(Calls("PlaySegment"), 2);
    EXPECT_EQ(playing, 1);
  }
  EXPECT_TRUE(testhooks::MessageBoxesShown().empty());
  // And the player goes on: a good file plays.
  std::string other = dir + "/other.mid";
  WriteHostFile(other, FixtureMidi(0.3, 0, 0, 10));
  testhooks::QueueDialogFile(WindowsPath(other));
  Press(ID_MIDI_OPEN);
  int before = Calls("PlaySegment");
  Press(ID_PLAY);
  EXPECT_EQ(Calls("PlaySegment"), before + 1);
}

INSTANTIATE_TEST_SUITE_P(DmFaults, DmReplacedFileTest, ::testing::ValuesIn(kReplaceCases),
                         [](const ::testing::TestParamInfo<ReplaceCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

namespace {

// sonrel_dm's sound goes to a WAV file on a device that fills up while the
// song plays: the song plays on unrecorded, its end still comes, and the
// player goes on.
class DmAudioGoneTest : public PlayerShellTest {
 protected:
  DmAudioGoneTest() : PlayerShellTest(kDmShell, AudioSetup()) {}
  static Setup AudioSetup() {
    Setup setup;
    setup.scratch = "dm-audio";
    setup.openInSetUp = false;  // the WAV sink is set first
    setup.closeSoundAfterEach = true;
    return setup;
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PlayerShellTest::SetUp());
    const char* old = getenv("SONREL_AUDIO");
    oldAudio = old ? old : "";
    std::string why;
    if (!fileSystem.Mount(48, &why)) GTEST_SKIP() << why;
    wav = fileSystem.path() + "/out.wav";
    plat_sound::CloseOutput();
    setenv("SONREL_AUDIO", ("wav:" + wav).c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(OpenShell());
    ASSERT_EQ(engineStarted, 1);
  }
  void TearDown() override {
    PlayerShellTest::TearDown();
    setenv("SONREL_AUDIO", oldAudio.c_str(), 1);
  }

  SmallFileSystem fileSystem;
  std::string wav, oldAudio;
};

TEST_F(DmAudioGoneTest, SongPlaysOnSilentlyAndStillEndsOnTime) {
  const double kSeconds = 1.0;  // 176 400 bytes of sound a second
  std::string host = dir + "/one.mid";
  WriteHostFile(host, FixtureMidi(kSeconds));
  testhooks::QueueDialogFile(WindowsPath(host));
  Press(ID_MIDI_OPEN);
  auto started = std::chrono::steady_clock::now();
  Press(ID_PLAY);
  ASSERT_EQ(Calls("PlaySegment"), 1);
  // Off with one song: its end stops the player.
  ASSERT_TRUE(WaitFor([] { return playing == 0; }, 15000)) << "the song never ended";
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_GE(took, kSeconds - 0.05);
  std::string recorded;
  ASSERT_TRUE(ReadHostFile(wav, &recorded));
  EXPECT_LT(recorded.size(), (size_t)(kSeconds * 176400 / 2));
  Press(ID_PLAY);
  EXPECT_EQ(Calls("PlaySegment"), 2);
  EXPECT_EQ(playing, 1);
}

}  // namespace
