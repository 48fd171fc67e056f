// sonrel_dm: the player shell bound to the DirectMusic engine.
#include "engine_dm/dm_engine.h"
#include "player/player_shell.h"
#include "player/player_variant.h"

// What this program is; the tests of the shipped windows read it too.
extern const PlayerVariant programVariant;
const PlayerVariant programVariant = {
    "Sonrel_DM", "Sonrel DM Ver 1.00", 1, WM_SEGMENT_END, 0, 0,
    {DmStart, DmPlayFile, DmReplay, DmStop, DmShutdown}};

// The command line and the show command are not used.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  return RunPlayer(instance, &programVariant);
}
