// A small Standard MIDI File writer for the tests' fixtures.
#pragma once

#include <stdint.h>
#include <string.h>

#include <initializer_list>
#include <vector>

namespace smf {

typedef std::vector<uint8_t> Bytes;

// Splits v into 7-bit groups, lowest first, then writes them back in reverse; the top bit marks
// every byte but the last. 200 becomes 0x48, then 0x81, and goes out as 81 48. Zero still writes
// one byte.
inline void PutVlq(Bytes& out, uint32_t v) {
  uint8_t tmp[5];
  int n = 0;
  tmp[n++] = v & 0x7F;
  while (v >>= 7) tmp[n++] = 0x80 | (v & 0x7F);
  while (n > 0) out.push_back(tmp[--n]);
}

inline void PutBe32(Bytes& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

// One track's event bytes, written as delta time + event.
struct Track {
  Bytes bytes;
  // The delta counts ticks from the previous event of the same track. Returning the track lets
  // calls chain.
  Track& Event(uint32_t delta, std::initializer_list<uint8_t> event) {
    PutVlq(bytes, delta);
    bytes.insert(bytes.end(), event);
    return *this;
  }
  // Adds no delta time, so the caller must supply one where the format needs it.
  Track& Raw(std::initializer_list<uint8_t> raw) {
    bytes.insert(bytes.end(), raw);
    return *this;
  }
  // The channel is ORed into the status byte, so it must be 0 to 15: channel 9 gives 0x99.
  Track& NoteOn(uint32_t delta, int channel, int key, int velocity = 100) {
    return Event(delta, {uint8_t(0x90 | channel), uint8_t(key), uint8_t(velocity)});
  }
  Track& NoteOff(uint32_t delta, int channel, int key) {
    return Event(delta, {uint8_t(0x80 | channel), uint8_t(key), 0});
  }
  Track& Program(uint32_t delta, int channel, int program) {
    return Event(delta, {uint8_t(0xC0 | channel), uint8_t(program)});
  }
  Track& Tempo(uint32_t delta, uint32_t microsPerQuarter) {
    return Event(delta, {0xFF, 0x51, 0x03, uint8_t(microsPerQuarter >> 16),
                         uint8_t(microsPerQuarter >> 8), uint8_t(microsPerQuarter)});
  }
  // File() does not add this event, so each track that needs it must call End() last.
  Track& End(uint32_t delta = 0) { return Event(delta, {0xFF, 0x2F, 0x00}); }
};

inline void PutChunk(Bytes& out, const char* id, const Bytes& body) {
  out.insert(out.end(), id, id + 4);
  PutBe32(out, uint32_t(body.size()));
  out.insert(out.end(), body.begin(), body.end());
}

// A whole file; `declaredTracks` < 0 declares the tracks given.
inline Bytes File(int format, uint16_t division, const std::vector<Track>& tracks,
                  int declaredTracks = -1) {
  Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
  // A non-negative declaredTracks can make the header disagree with the chunks that follow.
  uint16_t count = uint16_t(declaredTracks < 0 ? tracks.size() : declaredTracks);
  out.push_back(uint8_t(format >> 8));
  out.push_back(uint8_t(format));
  out.push_back(uint8_t(count >> 8));
  out.push_back(uint8_t(count));
  out.push_back(uint8_t(division >> 8));
  out.push_back(uint8_t(division));
  for (const Track& t : tracks) PutChunk(out, "MTrk", t.bytes);
  return out;
}

// A RIFF RMID file around a Standard MIDI File.
inline Bytes Rmid(const Bytes& smfBytes) {
  Bytes body = {'R', 'M', 'I', 'D', 'd', 'a', 't', 'a'};
  uint32_t n = uint32_t(smfBytes.size());
  // RIFF sizes are little-endian, unlike the MIDI lengths from PutBe32.
  for (int s = 0; s < 32; s += 8) body.push_back(uint8_t(n >> s));
  body.insert(body.end(), smfBytes.begin(), smfBytes.end());
  // RIFF chunks are padded to even length. With n = 25 the data size stays 25, but the outer size
  // counts the pad: 8 + 4 + 25 + 1 = 38.
  if (n & 1) body.push_back(0);
  Bytes out = {'R', 'I', 'F', 'F'};
  uint32_t riff = uint32_t(body.size());
  for (int s = 0; s < 32; s += 8) out.push_back(uint8_t(riff >> s));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace smf
