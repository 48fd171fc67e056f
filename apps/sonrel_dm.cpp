// sonrel_dm: the player shell bound to the DirectMusic engine (sonrel_dm_binding.cpp).
#include "apps/player_bindings.h"
#include "player/player_shell.h"

// The command line and the show command are not used.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  return RunPlayer(instance, &sonrelDmVariant);
}
