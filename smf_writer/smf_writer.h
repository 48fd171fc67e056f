// Writes Standard MIDI Files: the demo songs, the benchmark's inputs and the
// tests' fixture songs all come from here, so that they agree on the format
// (chunks, delta times as variable-length quantities, meta and SysEx events)
// and a fault in writing it is fixed once.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace smf {

typedef std::vector<uint8_t> Bytes;

// `value` as a variable-length quantity: seven bits a byte, the most
// significant first, every byte but the last with its top bit set.
void PutVlq(Bytes& out, uint32_t value);
void PutBe16(Bytes& out, uint32_t value);
void PutBe32(Bytes& out, uint32_t value);
// A chunk: its four-character id, the body's length, the body.
void PutChunk(Bytes& out, const char* id, const Bytes& body);
// A meta event without its delta time: 0xFF, `type`, the data's length, the
// data (0x51 tempo, 0x58 time signature, 0x03 track name, ...).
Bytes MetaEvent(uint8_t type, const Bytes& data);

// One track's events, each written as its delta time (ticks since the event
// before) and its bytes. With `runningStatus` set, a channel message whose
// status byte is the one before's is written without it; a meta or SysEx
// event cancels the running status, as readers expect.
struct Track {
  Bytes bytes;
  bool runningStatus = false;
  uint8_t lastStatus = 0;

  Track& Event(uint32_t delta, const uint8_t* event, size_t size);
  Track& Event(uint32_t delta, std::initializer_list<uint8_t> event);
  // Bytes as they are, without a delta time: for files a reader must refuse.
  Track& Raw(std::initializer_list<uint8_t> raw);
  Track& NoteOn(uint32_t delta, int channel, int key, int velocity = 100);
  // A note-off message (0x80) with release velocity 0.
  Track& NoteOff(uint32_t delta, int channel, int key);
  Track& Program(uint32_t delta, int channel, int program);
  Track& Controller(uint32_t delta, int channel, int controller, int value);
  Track& Meta(uint32_t delta, uint8_t type, const Bytes& data);
  // A text-like meta event (1 text, 3 track name, ...).
  Track& Text(uint32_t delta, uint8_t type, const std::string& text);
  Track& Tempo(uint32_t delta, uint32_t microsPerQuarter);
  // Time signature: `numerator` over 2^`denominatorPower`.
  Track& Meter(uint32_t delta, int numerator, int denominatorPower, int clocksPerClick = 24,
               int thirtySecondsPerQuarter = 8);
  // A SysEx event: 0xF0, the length of `data`, `data` (ending in 0xF7).
  Track& SysEx(uint32_t delta, const Bytes& data);
  Track& End(uint32_t delta = 0);
};

// The header chunk: format, number of tracks, ticks per quarter note.
void PutHeader(Bytes& out, int format, int tracks, int division);
// A whole file of `tracks`; `declaredTracks` < 0 declares the tracks given.
Bytes File(int format, int division, const std::vector<Track>& tracks, int declaredTracks = -1);
// A RIFF RMID file around a Standard MIDI File.
Bytes Rmid(const Bytes& midi);

// Events at absolute ticks, added in any order, for songs composed voice by
// voice. At one tick they are written by `order` (note-offs before note-ons,
// say), then in the order they were added.
struct TimedEvent {
  uint32_t tick;
  int order;
  Bytes bytes;
};
struct Timeline {
  std::vector<TimedEvent> events;
  void Add(uint32_t tick, int order, const Bytes& event);
  void Add(uint32_t tick, int order, std::initializer_list<uint8_t> event);
  void Append(const Timeline& other);
  // The events as one track, its end of track at `endTick` or at the last
  // event, whichever is later.
  Track ToTrack(uint32_t endTick = 0, bool runningStatus = false) const;
};

// Files as the writers that keep bytes in strings want them.
std::string AsString(const Bytes& bytes);
// Writes `bytes` to `path`; false when it could not be written whole.
bool WriteFile(const std::string& path, const Bytes& bytes);

}  // namespace smf
