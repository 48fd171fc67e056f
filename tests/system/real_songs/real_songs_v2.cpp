// The real songs on sonrel_v2's shell: the MCI engine leaves the level as
// it is.
#include "tests/system/real_songs/real_songs.h"

INSTANTIATE_REAL_SONGS(sonrel_v2, (SongPlayer{&kV2Shell, 0.0}));
