// sonrel_v2: the shell bound to the MCI engine, which leaves the level as it is.
#include "engine_mci/mci_engine.h"
#include "player/player_variant.h"
#include "tests/system/real_songs/player_under_test.h"

const PlayerVariant playerUnderTest = {"Sonrel", "Sonrel Ver 2.06", 0, MM_MCINOTIFY, 1, 1,
                                       {MciStart, MciPlayFile, MciReplay, MciStop, MciShutdown}};
const double kPlayerGainDb = 0.0;
