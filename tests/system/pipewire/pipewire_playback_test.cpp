// The players' default output, SONREL_AUDIO=system, through PipeWire as
// Debian's desktops run it (pipewire, wireplumber and its PulseAudio
// service pipewire-pulse), started privately with a null sink: a list of
// three songs of ours, played through the shell's window procedure, is
// heard on the sink's monitor in order, each for its length.
// Without PipeWire installed the case is skipped, unless
// SONREL_REQUIRE_PIPEWIRE=1 (scripts/test-stages/16-pipewire.sh, which
// installs it) makes that a failure.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/linux/plat_sound.h"
#include "platform/testhooks.h"
#include "player/player_engine.h"
#include "player/player_shell.h"
#include "player/player_state.h"
#include "player/player_variant.h"
#include "tests/system/real_songs/player_under_test.h"
#include "tests/support/child_process.h"
#include "tests/support/fixture_midi.h"
#include "tests/support/pipewire_server.h"
#include "tests/support/scratch_files.h"
#include "tests/support/sound_stretches.h"
#include "tests/support/windows_path.h"

namespace {

const int kWaitSeconds = 30;  // a bound against a hang, not a speed check

bool PumpUntil(const std::function<bool()>& done, double seconds) {
  for (double waited = 0; waited < seconds; waited += 0.02)
    if (testhooks::PumpUntil(done, 20)) return true;
  return done();
}

class PipeWirePlayback : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    std::vector<std::string> missing = MissingPipeWirePackages();
    if (!missing.empty()) {
      std::string names;
      for (const std::string& name : missing) names += " " + name;
      const char* required = getenv("SONREL_REQUIRE_PIPEWIRE");
      if (required && std::string(required) == "1") FAIL() << "not installed:" << names;
      GTEST_SKIP() << "not installed:" << names << " (scripts/test-stages/16-pipewire.sh installs them)";
    }
    std::string failed = StartPipeWire(kWaitSeconds, &server);
    ASSERT_EQ(failed, "");
    // The layer's sound output reaches the server as any PulseAudio client
    // of the desktop's would.
    for (const std::string& entry : server.environment)
      for (const char* name : {"PULSE_SERVER=", "XDG_RUNTIME_DIR=", "DBUS_SESSION_BUS_ADDRESS="})
        if (entry.rfind(name, 0) == 0) setenv(std::string(name, strlen(name) - 1).c_str(), entry.c_str() + strlen(name), 1);
    setenv("SONREL_AUDIO", "system", 1);
    dir = MakeScratchDir("pipewire");
  }

  void TearDown() override {
    playerUnderTest.engine.Shutdown();
    testhooks::PumpMessages(0);
    plat_sound::CloseOutput();
    if (recorder > 0) StopPipeWireRecording(recorder);
    StopPipeWire(&server);
  }

  PipeWireServer server;
  pid_t recorder = -1;
  std::string dir;
};

TEST_P(PipeWirePlayback, AListPlaysInOrderThroughTheServer) {
  // Told apart by their length: 0.4, 0.8 and 1.2 s of tone, each followed
  // by 0.7 s of silence within the song.
  const double tones[3] = {0.4, 0.8, 1.2};
  std::vector<std::string> songs;
  for (int i = 0; i < 3; i++) {
    std::string host = dir + "/song" + std::to_string(i + 1) + ".mid";
    WriteHostFile(host, ToneSong(tones[i], 0.7, 60 + 12 * i));
    songs.push_back(WindowsPath(host));
  }
  WriteHostFile(dir + "/list.snl", ListBytes(songs));
  std::string wav = dir + "/monitor.wav";
  recorder = RecordPipeWireMonitor(server, wav);
  ASSERT_GT(recorder, 0);

  testhooks::ResetAll();
  currentTitle[0] = 0;
  ASSERT_NE(OpenPlayerWindow(NULL, &playerUnderTest), nullptr);
  testhooks::PumpMessages(0);  // the first paint (sonrel_dm starts its engine there)
  testhooks::QueueDialogFile(WindowsPath(dir + "/list.snl"));
  SendMessageA(mainWindow, WM_COMMAND, ID_LIST_OPEN, 0);
  ASSERT_EQ(entryCount, 3);
  SendMessageA(mainWindow, WM_COMMAND, ID_PLAY, 0);
  ASSERT_EQ(playing, 1);
  std::vector<std::string> titles;
  ASSERT_TRUE(PumpUntil(
      [&] {
        if (titles.empty() || titles.back() != currentTitle) titles.push_back(currentTitle);
        return playing == 0;
      },
      kWaitSeconds));
  EXPECT_EQ(titles, (std::vector<std::string>{"song1.mid", "song2.mid", "song3.mid"}));
  testhooks::PumpMessages(500);  // what the server still holds reaches the monitor
  playerUnderTest.engine.Shutdown();
  plat_sound::CloseOutput();
  ASSERT_TRUE(StopPipeWireRecording(recorder));
  recorder = -1;

  double seconds = 0;
  std::vector<Stretch> stretches = SoundStretches(HostFileBytes(wav), &seconds);
  ASSERT_EQ(stretches.size(), 3u) << "recorded " << seconds << " s";
  for (int i = 0; i < 3; i++) {
    EXPECT_GE(stretches[i].Length(), tones[i] - 0.05) << i;
    EXPECT_LE(stretches[i].Length(), tones[i] + 0.3) << i;
  }
  // Each next song starts when the last one's song time is over: its tone
  // plus the silence after it, give or take the server's buffering.
  for (int i = 0; i < 2; i++) {
    double between = stretches[i + 1].start - stretches[i].start;
    EXPECT_NEAR(between, tones[i] + 0.7, 0.1) << i;
  }
}

// Named by the player, so that the two executables' cases differ by name.
INSTANTIATE_TEST_SUITE_P(PIPEWIRE_PLAYER, PipeWirePlayback, ::testing::Values(0));

}  // namespace
