// What each real-song test executable binds: one player's shell variant
// (defined beside this in variant_v2.cpp or variant_dm.cpp) and the level
// that player gives a song, in dB over the synthesizer's own.
#pragma once

struct PlayerVariant;
extern const PlayerVariant playerUnderTest;

extern const double kPlayerGainDb;
