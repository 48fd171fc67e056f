// Songs made to be hard on a player, each within the players' size limit:
// what the hostile-input tests and the bench play. Made here, never read
// from anywhere.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace hostile {

typedef std::vector<uint8_t> Bytes;

// The largest MIDI file the MCI sequencer opens.
constexpr size_t kLargestFile = 64u * 1024 * 1024;

struct HostileSong {
  const char* name;
  Bytes (*make)();
};

// 1 000 000 short SysEx messages at tick 0 (8 MB).
Bytes SysexFlood();
// 4 000 000 controller changes within four seconds, in running status.
Bytes DenseEvents();
// 1 000 000 note-ons at tick 0.
Bytes MillionNoteOns();
// Every key on all 16 channels at once on strings, reverb and chorus full,
// held for half a minute.
Bytes FullChord();
// Notes in running status up to the size limit (64 MiB), a minute long.
Bytes AtTheSizeLimit();

extern const HostileSong kHostileSongs[];
extern const size_t kHostileSongCount;

}  // namespace hostile
