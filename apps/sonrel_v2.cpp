// sonrel_v2: the player shell bound to the MCI engine.
#include "player/player_shell.h"
#include "player/player_variant.h"

const PlayerVariant playerVariant = {"Sonrel", "Sonrel Ver 2.06", 0, MM_MCINOTIFY, 1, 1};

// The command line and the show command are not used.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) { return RunPlayer(instance); }
