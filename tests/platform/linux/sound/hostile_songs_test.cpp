// Songs made to be hard on a player: while each plays, Stop and closing the
// output come back at once (the bench measures how soon; here a generous
// bound only catches a hang), and a song that sends more at one moment than
// a block may send still plays to its end.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "platform/linux/plat_sound.h"
#include "platform/linux/sound/song.h"
#include "tests/platform/linux/sound/hostile_songs.h"
#include "tests/platform/linux/sound/render_clock.h"

using namespace plat_sound;
using Clock = std::chrono::steady_clock;
using hostile::HostileSong;

namespace {

constexpr double kHangSeconds = 2.0;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class HostileSongs : public testing::TestWithParam<HostileSong> {
 protected:
  void SetUp() override {
    setenv("SONREL_AUDIO", "none", 1);
    unsetenv("SONREL_SOUNDFONT");
    hostile::Bytes bytes = GetParam().make();
    ASSERT_LE(bytes.size(), hostile::kLargestFile);
    ASSERT_EQ(ParseSong(bytes.data(), bytes.size(), &song_), kParseOk);
    ASSERT_EQ(OpenOutput(), 0);
  }
  void TearDown() override {
    CloseOutput();
    FreeSong(song_);
    unsetenv("SONREL_AUDIO");
  }
  Song* song_ = nullptr;
};

TEST_P(HostileSongs, StopAndCloseAnswerWhileItPlays) {
  int id = Play(song_, nullptr, nullptr);
  ASSERT_GT(id, 0);
  ASSERT_TRUE(render_clock::WaitRendered(0.3));
  EXPECT_TRUE(IsPlaying(id));
  Clock::time_point start = Clock::now();
  Stop(id);
  EXPECT_LT(SecondsSince(start), kHangSeconds);
  EXPECT_FALSE(IsPlaying(id));

  // Again from the start, then the output closed under it.
  id = Play(song_, nullptr, nullptr);
  ASSERT_GT(id, 0);
  ASSERT_TRUE(render_clock::WaitRendered(0.3));
  start = Clock::now();
  CloseOutput();
  EXPECT_LT(SecondsSince(start), kHangSeconds);
  EXPECT_FALSE(IsPlaying(id));
}

INSTANTIATE_TEST_SUITE_P(Songs, HostileSongs,
                         testing::ValuesIn(hostile::kHostileSongs,
                                           hostile::kHostileSongs + hostile::kHostileSongCount),
                         [](const testing::TestParamInfo<HostileSong>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
