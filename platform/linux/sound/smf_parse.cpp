// Standard MIDI File reading: formats 0 and 1, optionally wrapped in a RIFF
// RMID file. Every length in the file is checked against the bytes there
// are; the work is bounded by the file size (each step consumes a byte).
#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "platform/linux/sound/song.h"

namespace plat_sound {
namespace {

constexpr uint32_t kDefaultTempo = 500000;  // microseconds per quarter: 120 bpm

uint32_t Be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint32_t Le32(const uint8_t* p) {
  return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

// One timed item of a track before the tracks are merged.
enum ItemKind : uint8_t { kItemChannel, kItemSysex, kItemTempo };
struct Item {
  uint64_t tick;
  uint8_t kind;
  uint8_t status, data1, data2;
  uint32_t value;   // tempo, or sysex offset
  uint32_t length;  // sysex length
};

// Frames for a time, kept within what the counters hold (a file can ask for
// centuries).
uint64_t FramesAt(double seconds) {
  double frames = seconds * kSampleRate;
  if (!(frames < 1e18)) return uint64_t(1e18);
  return uint64_t(llround(frames));
}

enum VlqResult { kVlqOk, kVlqShort, kVlqOverlong };

// A variable-length number of at most four bytes.
VlqResult ReadVlq(const uint8_t* p, size_t len, size_t* pos, uint32_t* value) {
  uint32_t v = 0;
  for (int n = 0; n < 4; n++) {
    if (*pos >= len) return kVlqShort;
    uint8_t b = p[(*pos)++];
    v = (v << 7) | (b & 0x7F);
    if (!(b & 0x80)) {
      *value = v;
      return kVlqOk;
    }
  }
  return kVlqOverlong;
}

// Reads one MTrk chunk's events into `items`. `truncated` says the file ended
// inside the chunk: an event cut off there ends the track quietly (what was
// read before plays), while in a complete chunk it is a malformed file; but
// a delta time with no event after it, or an end-of-track whose length byte
// is missing, ends a complete chunk too (writers that drop the last byte).
// Running status outlives meta and system exclusive events, as other players
// take it: many files rely on it.
ParseResult ParseTrack(const uint8_t* p, size_t len, bool truncated, std::vector<Item>& items,
                       std::vector<uint8_t>& sysex, uint64_t* lastTick) {
  const ParseResult cutOff = truncated ? kParseOk : kParseMalformed;
  size_t i = 0;
  uint64_t tick = 0;
  uint8_t running = 0;
  *lastTick = 0;
  while (i < len) {
    uint32_t delta = 0;
    VlqResult v = ReadVlq(p, len, &i, &delta);
    if (v == kVlqOverlong) return kParseMalformed;
    if (v == kVlqShort || i >= len) return kParseOk;  // trailing bytes of a delta time only
    tick += delta;
    uint8_t status = p[i];
    if (status < 0x80) {
      if (!running) return kParseMalformed;
      status = running;
    } else {
      i++;
    }
    if (status < 0xF0) {
      size_t need = (status & 0xE0) == 0xC0 ? 1 : 2;  // program change, channel pressure
      if (len - i < need) return cutOff;
      uint8_t d1 = p[i];
      uint8_t d2 = need == 2 ? p[i + 1] : 0;
      if ((d1 | d2) & 0x80) return kParseMalformed;
      i += need;
      running = status;
      items.push_back(Item{tick, kItemChannel, status, d1, d2, 0, 0});
    } else if (status == 0xF0 || status == 0xF7) {
      uint32_t n = 0;
      v = ReadVlq(p, len, &i, &n);
      if (v == kVlqOverlong) return kParseMalformed;
      if (v == kVlqShort || n > len - i) return cutOff;
      // F7 packets (continuations, escaped bytes) are not sent: the synth
      // only understands whole system exclusive messages.
      if (status == 0xF0) {
        uint32_t body = n;
        if (body > 0 && p[i + body - 1] == 0xF7) body--;
        if (body > 0) {
          items.push_back(Item{tick, kItemSysex, 0xF0, 0, 0, uint32_t(sysex.size()), body});
          sysex.insert(sysex.end(), p + i, p + i + body);
        }
      }
      i += n;
    } else if (status == 0xFF) {
      if (i >= len) return cutOff;
      uint8_t type = p[i++];
      uint32_t n = 0;
      v = ReadVlq(p, len, &i, &n);
      if (v == kVlqOverlong) return kParseMalformed;
      if (v == kVlqShort && type == 0x2F) {  // end of track without its length byte
        *lastTick = tick;
        return kParseOk;
      }
      if (v == kVlqShort || n > len - i) return cutOff;
      if (type == 0x2F) {  // end of track: anything after it is ignored
        *lastTick = tick;
        return kParseOk;
      }
      if (type == 0x51 && n >= 3) {
        uint32_t tempo = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
        if (tempo > 0) items.push_back(Item{tick, kItemTempo, 0, 0, 0, tempo, 0});
      }
      i += n;
    } else {
      return kParseMalformed;  // system common and real-time bytes have no place in a file
    }
    *lastTick = tick;
  }
  return kParseOk;  // no end-of-track: the track ends at its last event
}

// Finds the Standard MIDI File inside a RIFF RMID file. A RIFF size past the
// end of the file, or a data chunk cut off by it, is taken as far as it goes.
bool UnwrapRmid(const uint8_t** data, size_t* size) {
  const uint8_t* p = *data;
  size_t n = *size;
  uint64_t riffEnd = 8 + uint64_t(Le32(p + 4));
  if (riffEnd > n || riffEnd < 12) riffEnd = n;
  uint64_t i = 12;
  while (i + 8 <= riffEnd) {
    uint64_t length = Le32(p + i + 4);
    if (memcmp(p + i, "data", 4) == 0) {
      uint64_t avail = riffEnd - (i + 8);
      *data = p + i + 8;
      *size = size_t(length < avail ? length : avail);
      return true;
    }
    i += 8 + length + (length & 1);  // RIFF chunks are padded to even sizes
  }
  return false;
}

// Follows each channel's bank select (its MSB, as the synth's default bank
// style does; channel 10 plays drums, bank 128) to the presets the song's
// program changes pick.
void CollectPresets(Song* s) {
  uint8_t bank[16] = {0};
  for (const SongEvent& e : s->events) {
    int channel = e.status & 0x0F;
    if ((e.status & 0xF0) == 0xB0 && e.data1 == 0) bank[channel] = e.data2;
    if ((e.status & 0xF0) != 0xC0) continue;
    uint16_t preset = uint16_t((channel == 9 ? 128 : bank[channel]) << 7 | e.data1);
    s->presets.push_back(preset);
  }
  std::sort(s->presets.begin(), s->presets.end());
  s->presets.erase(std::unique(s->presets.begin(), s->presets.end()), s->presets.end());
}

}  // namespace

ParseResult ParseSong(const uint8_t* data, size_t size, Song** song) {
  if (!song) return kParseMalformed;
  *song = nullptr;
  if (!data) size = 0;
  if (size >= 12 && memcmp(data, "RIFF", 4) == 0 && memcmp(data + 8, "RMID", 4) == 0) {
    if (!UnwrapRmid(&data, &size)) return kParseNotMidi;
  }
  if (size < 4 || memcmp(data, "MThd", 4) != 0) return kParseNotMidi;
  if (size < 14) return kParseMalformed;
  uint32_t headerLength = Be32(data + 4);
  if (headerLength < 6 || headerLength > size - 8) return kParseMalformed;
  uint32_t format = (uint32_t(data[8]) << 8) | data[9];
  uint32_t trackCount = (uint32_t(data[10]) << 8) | data[11];
  uint32_t division = (uint32_t(data[12]) << 8) | data[13];
  if (format > 1) return kParseUnsupported;
  if (trackCount == 0) return kParseUnsupported;

  // SMPTE timing: frames per second (29 meaning 29.97 drop-frame) times
  // ticks per frame; tempo events do not apply.
  double smpteTicksPerSecond = 0;
  if (division & 0x8000) {
    int fps = -int(int8_t(division >> 8));
    uint32_t ticksPerFrame = division & 0xFF;
    if (ticksPerFrame == 0) return kParseMalformed;
    if (fps != 24 && fps != 25 && fps != 29 && fps != 30) return kParseUnsupported;
    smpteTicksPerSecond = (fps == 29 ? 29.97 : double(fps)) * ticksPerFrame;
  } else if (division == 0) {
    return kParseMalformed;
  }

  std::vector<Item> items;
  std::vector<uint8_t> sysex;
  uint64_t endTick = 0;
  uint32_t tracksRead = 0;
  size_t i = 8 + size_t(headerLength);
  // A track count larger than the file holds reads the tracks there are.
  while (tracksRead < trackCount && size - i >= 8) {
    size_t avail = size - (i + 8);
    uint32_t length = Be32(data + i + 4);
    bool truncated = length > avail;
    size_t chunk = truncated ? avail : length;
    if (memcmp(data + i, "MTrk", 4) == 0) {  // other chunks are skipped
      uint64_t lastTick = 0;
      ParseResult r = ParseTrack(data + i + 8, chunk, truncated, items, sysex, &lastTick);
      if (r != kParseOk) return r;
      endTick = std::max(endTick, lastTick);
      tracksRead++;
    }
    i += 8 + chunk;
  }
  if (tracksRead == 0) return kParseMalformed;

  // Tracks were appended in order, so a stable sort by tick keeps equal
  // ticks in track order.
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.tick < b.tick; });

  Song* s = new Song;
  s->sysex.swap(sysex);
  s->division = division & 0x8000 ? std::max<uint32_t>(1, uint32_t(lround(smpteTicksPerSecond / 2)))
                                   : division;
  uint32_t tempo = kDefaultTempo;
  uint64_t baseTick = 0;
  double baseSeconds = 0;
  auto secondsAt = [&](uint64_t tick) {
    if (smpteTicksPerSecond > 0) return double(tick) / smpteTicksPerSecond;
    return baseSeconds + double(tick - baseTick) * tempo / (1e6 * division);
  };
  size_t channelItems = 0;
  for (const Item& it : items) channelItems += it.kind != kItemTempo;
  s->events.reserve(channelItems);
  for (const Item& it : items) {
    double seconds = secondsAt(it.tick);
    if (it.kind == kItemTempo) {
      baseSeconds = seconds;
      baseTick = it.tick;
      tempo = it.value;
      continue;
    }
    SongEvent e;
    e.frame = FramesAt(seconds);
    e.tick = uint32_t(std::min<uint64_t>(it.tick, UINT32_MAX));
    e.status = it.status;
    e.data1 = it.data1;
    e.data2 = it.data2;
    e.sysexOffset = it.kind == kItemSysex ? it.value : 0;
    e.sysexLength = it.kind == kItemSysex ? it.length : 0;
    s->events.push_back(e);
  }
  CollectPresets(s);
  s->seconds = secondsAt(endTick);
  s->endFrame = FramesAt(s->seconds);
  s->ticks = uint32_t(std::min<uint64_t>(endTick, UINT32_MAX));
  *song = s;
  return kParseOk;
}

void FreeSong(Song* song) { delete song; }

double SongSeconds(const Song* song) { return song ? song->seconds : 0; }
uint32_t SongTicks(const Song* song) { return song ? song->ticks : 0; }
uint32_t SongDivision(const Song* song) { return song ? song->division : 0; }

}  // namespace plat_sound
