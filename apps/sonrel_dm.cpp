// sonrel_dm: the player shell bound to the DirectMusic engine.
#include "player/player_shell.h"
#include "player/player_variant.h"

const PlayerVariant playerVariant = {"Sonrel_DM", "Sonrel DM Ver 1.00", 1, WM_SEGMENT_END, 0, 0};

// The command line and the show command are not used.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) { return RunPlayer(instance); }
