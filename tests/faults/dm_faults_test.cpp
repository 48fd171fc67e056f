// sonrel_dm with a MIDI file that changes on disk while its slot holds the
// song: a replay plays what was loaded, the next load takes the new bytes
// (or fails cleanly when they are no longer a song).
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "engine_dm/dm_engine.h"
#include "engine_dm/dm_slots.h"
#include "platform/testhooks.h"
#include "player/player_engine.h"
#include "player/player_shell.h"
#include "player/player_state.h"
#include "tests/faults/fault_support.h"

namespace {

int Calls(const char* name) { return testhooks::CallCount(name); }

bool WaitFor(const std::function<bool()>& done, int ms) {
  for (int waited = 0; waited < ms; waited += 20)
    if (testhooks::PumpUntil(done, 20)) return true;
  return done();
}

// What the file turns into while the slot holds the old song.
struct ReplaceCase {
  const char* name;
  std::string (*bytes)();  // empty: the file is deleted
  bool playable;
};
const ReplaceCase kReplaceCases[] = {
    {"OtherSong", [] { return MidiBytes(0.4, 40); }, true},
    {"NotMidi", [] { return std::string("RIFF\x10\0\0\0garbage!", 16); }, false},
    {"TooLarge",
     [] {
       std::string big = MidiBytes(0.4, 40);
       big.resize(MIDI_FILE_LIMIT, 0);
       return big;
     },
     false},
    {"Deleted", [] { return std::string(); }, false},
};

class DmReplacedFileTest : public ::testing::TestWithParam<ReplaceCase> {
 protected:
  void SetUp() override {
    Shutdown();
    testhooks::ResetAll();
    dir = MakeScratchDir("dm-faults");
    currentTitle[0] = 0;
    ASSERT_NE(OpenPlayerWindow(NULL), nullptr);
    testhooks::PumpMessages(0);
    ASSERT_EQ(engineStarted, 1);
  }
  void TearDown() override {
    Shutdown();
    testhooks::PumpMessages(0);
  }
  void Press(int id) { SendMessageA(mainWindow, WM_COMMAND, (WPARAM)id, 0); }
  // The bytes the loader was handed last, as long as `size`.
  std::string LastImage(size_t size) {
    std::vector<const uint8_t*> images = testhooks::LoaderImages();
    if (images.empty()) return std::string();
    return std::string((const char*)images.back(), size);
  }
  std::string dir;
};

TEST_P(DmReplacedFileTest, ReplayKeepsTheLoadedSongAndTheNextPlayLoadsAnew) {
  std::string host = dir + "/song.mid";
  std::string oldBytes = MidiBytes(0.3, 0);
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
  WriteHostFile(other, MidiBytes(0.3, 10));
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
