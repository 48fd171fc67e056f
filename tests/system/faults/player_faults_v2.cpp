// The player faults on sonrel_v2's shell and its MCI engine.
#include "tests/system/faults/player_faults.h"

INSTANTIATE_PLAYER_FAULTS(V2Faults, kV2Shell);
