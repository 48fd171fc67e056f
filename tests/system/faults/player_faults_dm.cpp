// The player faults on sonrel_dm's shell and its DirectMusic engine.
#include "tests/system/faults/player_faults.h"

INSTANTIATE_PLAYER_FAULTS(DmFaults, kDmShell);
