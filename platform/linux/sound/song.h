// The parsed form of a song, shared by the parser and the sequencer.
#pragma once

#include <stdint.h>

#include <vector>

#include "platform/linux/plat_sound.h"

namespace plat_sound {

// Every song is timed at the one rate the synthesizer runs at.
constexpr int kSampleRate = 44100;

// One event to send to the synthesizer: a channel message, or a system
// exclusive message whose bytes (without F0 and the closing F7) live in
// Song::sysex.
struct SongEvent {
  uint64_t frame;     // when, in output frames from the song's start
  uint32_t tick;      // when, in the song's ticks
  uint8_t status;     // 0x80..0xEF, or 0xF0 for system exclusive
  uint8_t data1;
  uint8_t data2;
  uint32_t sysexOffset;
  uint32_t sysexLength;
};

struct Song {
  std::vector<SongEvent> events;  // merged in time order, stable by track
  std::vector<uint8_t> sysex;
  // The presets its program changes select, as bank << 7 | program, sorted,
  // each once: loaded before it plays so that no sample is read from disk
  // while it sounds.
  std::vector<uint16_t> presets;
  double seconds = 0;     // time of the last event, end-of-track included
  uint64_t endFrame = 0;  // the same in frames: where the natural end is
  uint32_t ticks = 0;
  uint32_t division = 0;
};

}  // namespace plat_sound
