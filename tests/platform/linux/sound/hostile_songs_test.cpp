// Songs made to be hard on a player: while each plays, Stop and closing the
// output come back at once (the bench measures how soon; here a generous
// bound only catches a hang), and a song that sends more at one moment than
// a block may send still plays to its end.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/linux/plat_sound.h"
#include "platform/linux/sound/song.h"
#include "tests/platform/linux/sound/hostile_songs.h"
#include "smf_writer/smf_writer.h"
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

// More messages at one moment than a block sends: they go out over the
// blocks that follow, and the song still ends by itself, once, after them.
TEST(BusySongs, MoreAtOneMomentThanABlockSendsStillEndsNaturally) {
  setenv("SONREL_AUDIO", "none", 1);
  smf::Track t;
  for (int i = 0; i < 50000; i++) t.Controller(0, i % 16, 7, i & 0x7F);
  t.NoteOn(0, 0, 60).NoteOff(96, 0, 60).End();  // a tenth of a second
  smf::Bytes bytes = smf::File(0, 480, {t});
  Song* song = nullptr;
  ASSERT_EQ(ParseSong(bytes.data(), bytes.size(), &song), kParseOk);
  ASSERT_EQ(OpenOutput(), 0);
  struct Ended {
    std::mutex lock;
    std::condition_variable arrived;
    int count = 0;
    EndReason reason = kEndStopped;
  } ended;
  auto callback = [](void* context, int, EndReason reason) {
    Ended* e = static_cast<Ended*>(context);
    std::lock_guard<std::mutex> guard(e->lock);
    e->count++;
    e->reason = reason;
    e->arrived.notify_all();
  };
  int id = Play(song, callback, &ended);
  ASSERT_GT(id, 0);
  {
    std::unique_lock<std::mutex> guard(ended.lock);
    ASSERT_TRUE(ended.arrived.wait_for(guard, std::chrono::seconds(20), [&] { return ended.count > 0; }));
    EXPECT_EQ(ended.reason, kEndNatural);
  }
  ASSERT_TRUE(render_clock::WaitRendered(0.2));
  EXPECT_EQ(ended.count, 1);
  EXPECT_FALSE(IsPlaying(id));
  CloseOutput();
  FreeSong(song);
  unsetenv("SONREL_AUDIO");
}

}  // namespace
