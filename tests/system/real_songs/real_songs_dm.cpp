// The real songs on sonrel_dm's shell: the DirectMusic engine's user's PLAY
// sets the master volume to +2.5 dB.
#include "tests/system/real_songs/real_songs.h"

INSTANTIATE_REAL_SONGS(sonrel_dm, (SongPlayer{&kDmShell, 2.5}));
