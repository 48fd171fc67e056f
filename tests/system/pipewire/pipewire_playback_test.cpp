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
#include "tests/support/child_process.h"
#include "tests/support/pipewire_server.h"
#include "tests/support/sound_stretches.h"
#include "tests/system/pipewire/pipewire_playback.h"

namespace {

const int kWaitSeconds = 30;  // a bound against a hang, not a speed check

PlayerShellTest::Setup PipeWireSetup() {
  PlayerShellTest::Setup setup;
  setup.scratch = "pipewire";
  setup.openInSetUp = false;  // the server first, then the window
  setup.closeSoundAfterEach = true;
  return setup;
}

}  // namespace

PipeWirePlayback::PipeWirePlayback() : PlayerShellTest(*GetParam(), PipeWireSetup()) {}

void PipeWirePlayback::SetUp() {
  std::vector<std::string> missing = MissingPipeWirePackages();
  if (!missing.empty()) {
    std::string names;
    for (const std::string& name : missing) names += " " + name;
    const char* required = getenv("SONREL_REQUIRE_PIPEWIRE");
    if (required && std::string(required) == "1") FAIL() << "not installed:" << names;
    GTEST_SKIP() << "not installed:" << names << " (scripts/test-stages/16-pipewire.sh installs them)";
  }
  ASSERT_NO_FATAL_FAILURE(PlayerShellTest::SetUp());
  std::string failed = StartPipeWire(kWaitSeconds, &server);
  ASSERT_EQ(failed, "");
  // The layer's sound output reaches the server as any PulseAudio client
  // of the desktop's would.
  for (const std::string& entry : server.environment)
    for (const char* name : {"PULSE_SERVER=", "XDG_RUNTIME_DIR=", "DBUS_SESSION_BUS_ADDRESS="})
      if (entry.rfind(name, 0) == 0) setenv(std::string(name, strlen(name) - 1).c_str(), entry.c_str() + strlen(name), 1);
  setenv("SONREL_AUDIO", "system", 1);
}

void PipeWirePlayback::TearDown() {
  PlayerShellTest::TearDown();
  if (recorder > 0) StopPipeWireRecording(recorder);
  StopPipeWire(&server);
}

TEST_P(PipeWirePlayback, AListPlaysInOrderThroughTheServer) {
  // Told apart by their length: 0.4, 0.8 and 1.2 s of tone, each followed
  // by 0.7 s of silence within the song.
  const double tones[3] = {0.4, 0.8, 1.2};
  std::vector<std::string> songs;
  for (int i = 0; i < 3; i++)
    songs.push_back(SongFile("song" + std::to_string(i + 1) + ".mid", ToneSong(tones[i], 0.7, 60 + 12 * i)));
  std::string list = ListFile("list.snl", songs);
  std::string wav = dir + "/monitor.wav";
  recorder = RecordPipeWireMonitor(server, wav);
  ASSERT_GT(recorder, 0);

  // The window's first paint: sonrel_dm starts its engine there.
  ASSERT_NO_FATAL_FAILURE(OpenShell());
  testhooks::QueueDialogFile(list);
  Press(ID_LIST_OPEN);
  ASSERT_EQ(entryCount, 3);
  Press(ID_PLAY);
  ASSERT_EQ(playing, 1);
  ASSERT_TRUE(PlayUntil([] { return playing == 0; }, kWaitSeconds * 1000));
  EXPECT_EQ(titlesSeen, (std::vector<std::string>{"song1.mid", "song2.mid", "song3.mid"}));
  testhooks::PumpMessages(500);  // what the server still holds reaches the monitor
  engine.variant->engine.Shutdown();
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
