/*
 * Builds Standard MIDI Files in memory by appending to byte vectors, and can save the result to
 * disk. Apart from Raw, the Track builders all end in Track::Event, which writes the delta time
 * and may leave out a repeated status byte; File then puts each track's bytes into a chunk behind
 * the header. A Timeline collects events at absolute ticks and sorts them before feeding them
 * through the same Track::Event. Values are cut to their field's width without a range check, so
 * callers must keep channels, keys and data bytes within MIDI's limits.
 */
#include "smf_writer/smf_writer.h"

#include <stdio.h>

#include <algorithm>

namespace smf {

// The groups are split off lowest first and then pushed in reverse. For 480 the loop stores 0x60,
// then 0x83 from the remaining 3, and writes 83 60. Five bytes are enough, as 32 bits make at most
// five groups of seven; zero still gives one byte.
void PutVlq(Bytes& out, uint32_t value) {
  uint8_t reversed[5];
  int count = 0;
  reversed[count++] = value & 0x7F;
  while ((value >>= 7) != 0) reversed[count++] = uint8_t(0x80 | (value & 0x7F));
  while (count > 0) out.push_back(reversed[--count]);
}

// Bits above the low 16 are dropped: 0x12345 is written as 23 45.
void PutBe16(Bytes& out, uint32_t value) {
  out.push_back(uint8_t(value >> 8));
  out.push_back(uint8_t(value));
}

void PutBe32(Bytes& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

// Exactly four characters are read from `id`, so a shorter string must not be passed.
void PutChunk(Bytes& out, const char* id, const Bytes& body) {
  out.insert(out.end(), id, id + 4);
  PutBe32(out, uint32_t(body.size()));
  out.insert(out.end(), body.begin(), body.end());
}

Bytes MetaEvent(uint8_t type, const Bytes& data) {
  Bytes event = {0xFF, type};
  PutVlq(event, uint32_t(data.size()));
  event.insert(event.end(), data.begin(), data.end());
  return event;
}

// With runningStatus set, 90 3C 64 at delta 0 followed by 90 3E 64 at delta 96 becomes 00 90 3C 64
// 60 3E 64. An empty event writes its delta time alone, and an event starting below 0x80 is copied
// whole and leaves lastStatus as it was.
Track& Track::Event(uint32_t delta, const uint8_t* event, size_t size) {
  PutVlq(bytes, delta);
  if (size == 0) return *this;
  uint8_t status = event[0];
  size_t skip = 0;
  if (status >= 0x80 && status < 0xF0) {
    if (runningStatus && status == lastStatus) skip = 1;
    lastStatus = status;
  } else if (status >= 0xF0) {
    // Zero matches no channel status, so the next channel message is written with its status byte.
    lastStatus = 0;
  }
  bytes.insert(bytes.end(), event + skip, event + size);
  return *this;
}

Track& Track::Event(uint32_t delta, std::initializer_list<uint8_t> event) {
  return Event(delta, event.begin(), event.size());
}

// lastStatus is not touched, so a following Event decides about its status byte as if these bytes
// were not there.
Track& Track::Raw(std::initializer_list<uint8_t> raw) {
  bytes.insert(bytes.end(), raw);
  return *this;
}

// The channel is ORed into the status byte, here and in the three builders below, so it must be 0
// to 15; a larger value would change the kind of message.
Track& Track::NoteOn(uint32_t delta, int channel, int key, int velocity) {
  return Event(delta, {uint8_t(0x90 | channel), uint8_t(key), uint8_t(velocity)});
}

Track& Track::NoteOff(uint32_t delta, int channel, int key) {
  return Event(delta, {uint8_t(0x80 | channel), uint8_t(key), 0});
}

Track& Track::Program(uint32_t delta, int channel, int program) {
  return Event(delta, {uint8_t(0xC0 | channel), uint8_t(program)});
}

Track& Track::Controller(uint32_t delta, int channel, int controller, int value) {
  return Event(delta, {uint8_t(0xB0 | channel), uint8_t(controller), uint8_t(value)});
}

Track& Track::Meta(uint32_t delta, uint8_t type, const Bytes& data) {
  Bytes event = MetaEvent(type, data);
  return Event(delta, event.data(), event.size());
}

Track& Track::Text(uint32_t delta, uint8_t type, const std::string& text) {
  return Meta(delta, type, Bytes(text.begin(), text.end()));
}

// The tempo takes three bytes, so 500000 microseconds (120 quarter notes a minute) is written as
// 07 A1 20 and anything above 0xFFFFFF loses its top bits.
Track& Track::Tempo(uint32_t delta, uint32_t microsPerQuarter) {
  return Meta(delta, 0x51, {uint8_t(microsPerQuarter >> 16), uint8_t(microsPerQuarter >> 8),
                            uint8_t(microsPerQuarter)});
}

Track& Track::Meter(uint32_t delta, int numerator, int denominatorPower, int clocksPerClick,
                    int thirtySecondsPerQuarter) {
  return Meta(delta, 0x58, {uint8_t(numerator), uint8_t(denominatorPower), uint8_t(clocksPerClick),
                            uint8_t(thirtySecondsPerQuarter)});
}

Track& Track::SysEx(uint32_t delta, const Bytes& data) {
  Bytes event = {0xF0};
  PutVlq(event, uint32_t(data.size()));
  event.insert(event.end(), data.begin(), data.end());
  return Event(delta, event.data(), event.size());
}

Track& Track::End(uint32_t delta) { return Meta(delta, 0x2F, Bytes()); }

void PutHeader(Bytes& out, int format, int tracks, int division) {
  out.insert(out.end(), {'M', 'T', 'h', 'd'});
  PutBe32(out, 6);
  PutBe16(out, uint32_t(format));
  PutBe16(out, uint32_t(tracks));
  PutBe16(out, uint32_t(division));
}

// A declared count of 0 or more goes into the header as given, even when it disagrees with the
// tracks; all the tracks are written regardless.
Bytes File(int format, int division, const std::vector<Track>& tracks, int declaredTracks) {
  Bytes out;
  PutHeader(out, format, declaredTracks < 0 ? int(tracks.size()) : declaredTracks, division);
  for (const Track& track : tracks) PutChunk(out, "MTrk", track.bytes);
  return out;
}

static void PutLe32(Bytes& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(value >> shift));
}

// RIFF lengths are little-endian, unlike those in the MIDI data. For 3 bytes of MIDI the inner
// length is 3, without the padding byte, while the outer one is 16: 8 for the two identifiers, 4
// for the inner length, 3 of data and 1 of padding.
Bytes Rmid(const Bytes& midi) {
  Bytes body = {'R', 'M', 'I', 'D', 'd', 'a', 't', 'a'};
  PutLe32(body, uint32_t(midi.size()));
  body.insert(body.end(), midi.begin(), midi.end());
  if (midi.size() & 1) body.push_back(0);  // chunks are padded to even lengths
  Bytes out = {'R', 'I', 'F', 'F'};
  PutLe32(out, uint32_t(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

void Timeline::Add(uint32_t tick, int order, const Bytes& event) {
  events.push_back(TimedEvent{tick, order, event});
}

void Timeline::Add(uint32_t tick, int order, std::initializer_list<uint8_t> event) {
  events.push_back(TimedEvent{tick, order, Bytes(event)});
}

void Timeline::Append(const Timeline& other) {
  events.insert(events.end(), other.events.begin(), other.events.end());
}

// A copy is sorted, so the Timeline can be extended and converted again. Sorting also keeps each
// subtraction from wrapping below zero. Events at 0, 480 and 960 with endTick 1920 get deltas 0,
// 480 and 480, and the end of track 960.
Track Timeline::ToTrack(uint32_t endTick, bool runningStatus) const {
  std::vector<TimedEvent> sorted = events;
  std::stable_sort(sorted.begin(), sorted.end(), [](const TimedEvent& a, const TimedEvent& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
  });
  Track track;
  track.runningStatus = runningStatus;
  uint32_t now = 0;
  for (const TimedEvent& event : sorted) {
    track.Event(event.tick - now, event.bytes.data(), event.bytes.size());
    now = event.tick;
  }
  return track.End(endTick > now ? endTick - now : 0);
}

std::string AsString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

bool WriteFile(const std::string& path, const Bytes& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return false;
  bool whole = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose comes first in the condition so that it runs even after a short write; it also reports
  // errors that appear when buffered bytes are flushed. A failure can leave a partial file behind.
  return fclose(file) == 0 && whole;
}

}  // namespace smf
