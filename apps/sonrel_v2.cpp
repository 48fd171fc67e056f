// sonrel_v2: the player shell bound to the MCI engine.
#include "engine_mci/mci_engine.h"
#include "player/player_shell.h"
#include "player/player_variant.h"

// What this program is; the tests of the shipped windows read it too.
extern const PlayerVariant programVariant;
const PlayerVariant programVariant = {
    "Sonrel", "Sonrel Ver 2.06", 0, MM_MCINOTIFY, 1, 1,
    {MciStart, MciPlayFile, MciReplay, MciStop, MciShutdown}};

// The command line and the show command are not used.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  return RunPlayer(instance, &programVariant);
}
