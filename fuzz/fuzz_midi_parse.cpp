// Any bytes handed to the MIDI parser give a clean result; a song that parses
// has a finite, non-negative length.
#include <math.h>
#include <stdlib.h>

#include "platform/linux/plat_sound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat_sound::Song* song = nullptr;
  plat_sound::ParseResult result = plat_sound::ParseSong(data, size, &song);
  if (result == plat_sound::kParseOk) {
    if (!song) abort();
    double seconds = plat_sound::SongSeconds(song);
    if (!(seconds >= 0) || isinf(seconds)) abort();
    (void)plat_sound::SongTicks(song);
    if (plat_sound::SongDivision(song) == 0) abort();
    plat_sound::FreeSong(song);
  }
  return 0;
}
