// apps/: each program's own small translation unit (its WinMain) and each
// player's one binding of the shell to its engine; may include any application folder.
#pragma once

#include "player/player_variant.h"

// The program, the tests of its shell and the bench all link these very
// records, so what they drive is what the program is built with.
extern const PlayerVariant sonrelV2Variant;  // sonrel_v2_binding.cpp: the MCI engine
extern const PlayerVariant sonrelDmVariant;  // sonrel_dm_binding.cpp: the DirectMusic engine
