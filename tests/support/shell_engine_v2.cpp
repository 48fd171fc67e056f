// sonrel_v2's shell for the tests: the program's own binding
// (apps/sonrel_v2_binding.cpp), on the MCI engine.
#include "apps/player_bindings.h"
#include "engine_mci/mci_engine.h"
#include "tests/support/player_shell_fixture.h"

static void PostMciNotify(WPARAM code) {
  PostMessageA(mainWindow, MM_MCINOTIFY, code, (LPARAM)playerDevice.deviceId);
}

// The MCI_PLAY commands that started a song.
static int MciSongsStarted() {
  int started = 0;
  for (const testhooks::MciCommand& command : testhooks::MciCommands())
    if (command.message == MCI_PLAY && command.result == 0) started++;
  return started;
}

const ShellEngine kV2Shell = {"V2", &sonrelV2Variant, PostMciNotify, MciSongsStarted};
