// Any bytes handed to the MIDI parser give a clean result; a song that parses
// has a finite, non-negative length, and the walk through its stream ends,
// in time order, with every event at or before the song's end.
#include <math.h>
#include <stdlib.h>

#include "platform/linux/plat_sound.h"
#include "platform/linux/sound/song.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat_sound::Song* song = nullptr;
  plat_sound::ParseResult result = plat_sound::ParseSong(data, size, &song);
  if (result == plat_sound::kParseOk) {
    if (!song) abort();
    double seconds = plat_sound::SongSeconds(song);
    if (!(seconds >= 0) || isinf(seconds)) abort();
    (void)plat_sound::SongTicks(song);
    if (plat_sound::SongDivision(song) == 0) abort();
    // Every entry is at least two bytes: a walk longer than that never ends.
    if (song->stream.size() > size + size / 2 + 16) abort();
    plat_sound::SongCursor cursor;
    plat_sound::SongEvent event;
    uint64_t lastFrame = 0;
    size_t steps = 0;
    while (plat_sound::NextSongEvent(song, &cursor, &event)) {
      if (event.frame < lastFrame || event.frame > song->endFrame) abort();
      if (event.status == plat_sound::kStreamSysex &&
          event.sysexOffset + event.sysexLength > song->stream.size())
        abort();
      lastFrame = event.frame;
      if (++steps > song->stream.size()) abort();
    }
    if (cursor.position != song->stream.size()) abort();
    plat_sound::FreeSong(song);
  }
  return 0;
}
