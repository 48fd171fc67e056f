// sonrel_dm left playing in Random for ten thousand real song ends, as a
// user leaves it on all day: every end goes through the engine's
// notification thread, and the private memory must not grow.
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine_dm/dm_engine.h"
#include "platform/testhooks.h"
#include "player/player_shell.h"
#include "player/player_state.h"
#include "tests/support/player_shell_fixture.h"
#include "tests/system/faults/fault_support.h"

namespace {

// Anonymous resident memory in kilobytes: what the process itself holds,
// without the mapped libraries and soundfont pages.
long PrivateKilobytes() {
  FILE* file = fopen("/proc/self/status", "r");
  if (!file) return -1;
  char line[256];
  long kilobytes = -1;
  while (fgets(line, sizeof line, file))
    if (sscanf(line, "RssAnon: %ld kB", &kilobytes) == 1) break;
  fclose(file);
  return kilobytes;
}

class DmSoak : public PlayerShellTest {
 protected:
  DmSoak() : PlayerShellTest(kDmShell, SoakSetup()) {}
  static Setup SoakSetup() {
    Setup setup;
    setup.scratch = "dm-soak";
    setup.seed = 11;
    // As a program runs: none of the records that only tests read.
    setup.keepRecords = false;
    return setup;
  }
};

TEST_F(DmSoak, TenThousandRealSongEndsInRandomKeepPrivateMemoryFlat) {
  // Under a sanitizer the memory is not ours to measure, and LeakSanitizer
  // finds a leak of every song end at the exit as well after 2 500 ends as
  // after 10 000; the instrumented player takes three times as long a song
  // end, and the ten thousand would run past the case's time.
  const int kEnds = MemoryIsInstrumented() ? 2500 : 10000;
  const int kSampleEvery = 50;
  ASSERT_EQ(engineStarted, 1);

  std::vector<std::string> songs;
  for (const char* name : {"a.mid", "b.mid", "c.mid"}) songs.push_back(SongFile(name, FixtureMidi(0.01, 0, 0, 0)));
  LoadFullList(songs);
  for (int press = 0; press < 3; press++) Press(ID_LOOP);
  ASSERT_EQ(playMode, Random);
  Press(ID_PLAY);

  // Every song end starts another song: the calls of PlaySegment count them
  // (the counts are kept even without the records).
  std::vector<long> samples;
  for (int end = 1; end <= kEnds; end++) {
    int started = testhooks::CallCount("PlaySegment");
    ASSERT_TRUE(testhooks::PumpUntil(
        [started] { return testhooks::CallCount("PlaySegment") > started; }, 5000))
        << "no song followed the end of song " << end;
    if (end % kSampleEvery == 0) samples.push_back(PrivateKilobytes());
  }
  DmShutdown();
  testhooks::PumpMessages(0);
  testhooks::ResetAll();

  if (MemoryIsInstrumented()) GTEST_SKIP() << "the sanitizer's own memory says nothing of ours";
  size_t quarter = samples.size() / 4;
  long second = *std::min_element(samples.begin() + quarter, samples.begin() + 2 * quarter);
  long last = *std::min_element(samples.begin() + 3 * quarter, samples.end());
  EXPECT_LE(last, second + 256) << "private memory rose from " << second << " kB to " << last
                                << " kB between the second and the last quarter";
}

}  // namespace
