// sonrel_dm: the shell bound to the DirectMusic engine, whose user's PLAY
// sets the master volume to +2.5 dB.
#include "engine_dm/dm_engine.h"
#include "player/player_variant.h"
#include "tests/system/real_songs/player_under_test.h"

const PlayerVariant playerUnderTest = {"Sonrel_DM", "Sonrel DM Ver 1.00", 1, WM_SEGMENT_END, 0, 0,
                                       {DmStart, DmPlayFile, DmReplay, DmStop, DmShutdown}};
const double kPlayerGainDb = 2.5;
