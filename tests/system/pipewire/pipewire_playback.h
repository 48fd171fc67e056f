// The PipeWire playback suite (pipewire_playback_test.cpp), parametrised by
// the shell engine: each executable instantiates it for the engine it
// links (pipewire_v2.cpp, pipewire_dm.cpp).
#pragma once

#include <sys/types.h>

#include "tests/support/pipewire_server.h"
#include "tests/support/player_shell_fixture.h"

class PipeWirePlayback : public PlayerShellTest,
                         public ::testing::WithParamInterface<const ShellEngine*> {
 protected:
  PipeWirePlayback();
  // A private server started and the layer pointed at it; skipped (or
  // failed, where PipeWire is required) when it is not installed.
  void SetUp() override;
  void TearDown() override;

  PipeWireServer server;
  pid_t recorder = -1;
};
