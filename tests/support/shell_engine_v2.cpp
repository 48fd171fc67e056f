// sonrel_v2's shell for the tests: the variant as apps/sonrel_v2.cpp binds
// it, on the MCI engine.
#include "engine_mci/mci_engine.h"
#include "tests/support/player_shell_fixture.h"

static const PlayerVariant v2Variant = {"Sonrel", "Sonrel Ver 2.06", 0, MM_MCINOTIFY, 1, 1,
                                        {MciStart, MciPlayFile, MciReplay, MciStop, MciShutdown}};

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

const ShellEngine kV2Shell = {"V2", &v2Variant, PostMciNotify, MciSongsStarted};
