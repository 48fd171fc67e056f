// Standard MIDI File reading: formats 0 and 1, optionally wrapped in a RIFF
// RMID file. Every length in the file is checked against the bytes there
// are; the work is bounded by the file size (each step consumes a byte), and
// so is the memory: the song is one stream no larger than the file's tracks
// and a byte for each message written in running status (song.h).
#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "platform/linux/sound/song.h"

namespace plat_sound {
namespace {

uint32_t Be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint32_t Le32(const uint8_t* p) {
  return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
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

// The stream's delta times: a merged track's can pass 32 bits (meta events
// it skipped took time too).
bool ReadStreamVlq(const uint8_t* p, size_t len, size_t* pos, uint64_t* value) {
  uint64_t v = 0;
  for (int n = 0; n < 10; n++) {
    if (*pos >= len) return false;
    uint8_t b = p[(*pos)++];
    v = (v << 7) | (b & 0x7F);
    if (!(b & 0x80)) {
      *value = v;
      return true;
    }
  }
  return false;
}

void PutVlq(std::vector<uint8_t>& out, uint64_t value) {
  uint8_t bytes[10];
  int n = 0;
  do {
    bytes[n++] = uint8_t(value & 0x7F);
    value >>= 7;
  } while (value && n < 10);
  while (n > 1) out.push_back(bytes[--n] | 0x80);
  out.push_back(bytes[0]);
}

// One track being read: where it is, and the event it read last.
struct TrackReader {
  const uint8_t* p;
  size_t len;
  bool truncated;  // the file ended inside the chunk
  size_t i = 0;
  uint64_t tick = 0;
  uint8_t running = 0;
  // The event read last (kEvent): a channel message, a system exclusive
  // message (its bytes at p + data) or a tempo change.
  uint8_t status = 0, data1 = 0, data2 = 0;
  size_t data = 0;
  uint32_t length = 0;
  uint32_t tempo = 0;
  bool usedRunning = false;  // its status byte was not written
};

enum ReadResult { kEvent, kTrackEnd, kTrackMalformed };

// Reads the track's next event that matters for playing, passing over the
// others (meta events, F7 packets: the synth only understands whole system
// exclusive messages). A track ends at its end-of-track; an event cut off
// where the file ends ends it quietly (what was read before plays), while in
// a complete chunk it is a malformed file; but a delta time with no event
// after it, or an end-of-track whose length byte is missing, ends a complete
// chunk too (writers that drop the last byte). Running status outlives meta
// and system exclusive events, as other players take it: many files rely on
// it.
ReadResult ReadEvent(TrackReader* t) {
  const uint8_t* p = t->p;
  const size_t len = t->len;
  const ReadResult cutOff = t->truncated ? kTrackEnd : kTrackMalformed;
  size_t& i = t->i;
  while (i < len) {
    uint32_t delta = 0;
    VlqResult v = ReadVlq(p, len, &i, &delta);
    if (v == kVlqOverlong) return kTrackMalformed;
    if (v == kVlqShort || i >= len) return kTrackEnd;  // trailing bytes of a delta time only
    uint64_t tick = t->tick + delta;
    uint8_t status = p[i];
    bool usedRunning = status < 0x80;
    if (usedRunning) {
      if (!t->running) return kTrackMalformed;
      status = t->running;
    } else {
      i++;
    }
    if (status < 0xF0) {
      size_t need = (status & 0xE0) == 0xC0 ? 1 : 2;  // program change, channel pressure
      if (len - i < need) return cutOff;
      uint8_t d1 = p[i];
      uint8_t d2 = need == 2 ? p[i + 1] : 0;
      if ((d1 | d2) & 0x80) return kTrackMalformed;
      i += need;
      t->running = status;
      t->tick = tick;
      t->status = status;
      t->data1 = d1;
      t->data2 = d2;
      t->usedRunning = usedRunning;
      return kEvent;
    }
    if (status == 0xF0 || status == 0xF7) {
      uint32_t n = 0;
      v = ReadVlq(p, len, &i, &n);
      if (v == kVlqOverlong) return kTrackMalformed;
      if (v == kVlqShort || n > len - i) return cutOff;
      size_t at = i;
      i += n;
      t->tick = tick;
      uint32_t body = n;
      if (body > 0 && p[at + body - 1] == 0xF7) body--;
      if (status == 0xF0 && body > 0) {
        t->status = kStreamSysex;
        t->data = at;
        t->length = body;
        t->usedRunning = false;
        return kEvent;
      }
      continue;
    }
    if (status == 0xFF) {
      if (i >= len) return cutOff;
      uint8_t type = p[i++];
      uint32_t n = 0;
      v = ReadVlq(p, len, &i, &n);
      if (v == kVlqOverlong) return kTrackMalformed;
      if (v == kVlqShort && type == 0x2F) {  // end of track without its length byte
        t->tick = tick;
        return kTrackEnd;
      }
      if (v == kVlqShort || n > len - i) return cutOff;
      t->tick = tick;
      if (type == 0x2F) return kTrackEnd;  // anything after it is ignored
      size_t at = i;
      i += n;
      if (type == 0x51 && n >= 3) {
        uint32_t tempo = (uint32_t(p[at]) << 16) | (uint32_t(p[at + 1]) << 8) | p[at + 2];
        if (tempo > 0) {
          t->status = kStreamTempo;
          t->tempo = tempo;
          t->usedRunning = false;
          return kEvent;
        }
      }
      continue;
    }
    return kTrackMalformed;  // system common and real-time bytes have no place in a file
  }
  return kTrackEnd;  // no end-of-track: the track ends at its last event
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

// The presets a song's program changes pick, following each channel's bank
// select (its MSB, as the synth's default bank style does; channel 10 plays
// drums, bank 128): one bit for each, however many program changes there are.
struct PresetSet {
  uint8_t bank[16] = {0};
  std::vector<bool> used = std::vector<bool>(129 << 7);

  void Take(uint8_t status, uint8_t data1, uint8_t data2) {
    int channel = status & 0x0F;
    if ((status & 0xF0) == 0xB0 && data1 == 0) bank[channel] = data2;
    if ((status & 0xF0) != 0xC0) return;
    used[size_t((channel == 9 ? 128 : std::min<int>(bank[channel], 128)) << 7 | data1)] = true;
  }
  std::vector<uint16_t> Sorted() const {
    std::vector<uint16_t> presets;
    for (size_t i = 0; i < used.size(); i++)
      if (used[i]) presets.push_back(uint16_t(i));
    return presets;
  }
};

// Appends the reader's last event to the stream, `delta` ticks after the one
// before.
void PutEvent(std::vector<uint8_t>& out, const TrackReader& t, uint64_t delta) {
  PutVlq(out, delta);
  out.push_back(t.status);
  if (t.status == kStreamSysex) {
    PutVlq(out, t.length);
    out.insert(out.end(), t.p + t.data, t.p + t.data + t.length);
  } else if (t.status == kStreamTempo) {
    out.push_back(uint8_t(t.tempo >> 16));
    out.push_back(uint8_t(t.tempo >> 8));
    out.push_back(uint8_t(t.tempo));
  } else {
    out.push_back(t.data1);
    if ((t.status & 0xE0) != 0xC0) out.push_back(t.data2);
  }
}

// A min-heap of tracks by their pending event's tick, then track number:
// equal ticks come in track order.
struct TrackHeap {
  std::vector<uint32_t> order;
  const std::vector<TrackReader>* tracks;

  bool Before(uint32_t a, uint32_t b) const {
    uint64_t ta = (*tracks)[a].tick, tb = (*tracks)[b].tick;
    return ta < tb || (ta == tb && a < b);
  }
  void Push(uint32_t track) {
    order.push_back(track);
    size_t k = order.size() - 1;
    while (k > 0 && Before(order[k], order[(k - 1) / 2])) {
      std::swap(order[k], order[(k - 1) / 2]);
      k = (k - 1) / 2;
    }
  }
  // The first track's tick went up, or it ended (`keep` false).
  void SiftFirst(bool keep) {
    if (!keep) {
      order[0] = order.back();
      order.pop_back();
    }
    size_t k = 0;
    for (;;) {
      size_t l = 2 * k + 1, r = l + 1, m = k;
      if (l < order.size() && Before(order[l], order[m])) m = l;
      if (r < order.size() && Before(order[r], order[m])) m = r;
      if (m == k) return;
      std::swap(order[k], order[m]);
      k = m;
    }
  }
};

}  // namespace

uint64_t FramesAt(double seconds) {
  // A file can ask for centuries.
  double frames = seconds * kSampleRate;
  if (!(frames < 1e18)) return uint64_t(1e18);
  return uint64_t(llround(frames));
}

double SecondsAt(const Song* song, const SongCursor& cursor, uint64_t tick) {
  if (song->smpteTicksPerSecond > 0) return double(tick) / song->smpteTicksPerSecond;
  return cursor.tempoSeconds +
         double(tick - cursor.tempoTick) * cursor.tempo / (1e6 * song->ticksPerQuarter);
}

bool NextSongEvent(const Song* song, SongCursor* cursor, SongEvent* event) {
  const uint8_t* p = song->stream.data();
  const size_t size = song->stream.size();
  size_t& i = cursor->position;
  // The stream is ours, but a walk never leaves it whatever it holds.
  uint64_t delta = 0;
  if (i >= size || !ReadStreamVlq(p, size, &i, &delta) || i >= size) {
    i = size;
    return false;
  }
  cursor->tick += delta;
  uint8_t status = p[i++];
  SongEvent e{};
  e.tick = cursor->tick;
  e.status = status;
  if (status == kStreamSysex) {
    uint64_t length = 0;
    if (!ReadStreamVlq(p, size, &i, &length) || length > size - i) {
      i = size;
      return false;
    }
    e.sysexOffset = i;
    e.sysexLength = uint32_t(length);
    i += length;
  } else if (status == kStreamTempo) {
    if (size - i < 3) {
      i = size;
      return false;
    }
    // The new tempo times what follows; the change itself is at the old one.
    e.frame = FramesAt(SecondsAt(song, *cursor, cursor->tick));
    cursor->tempoSeconds = SecondsAt(song, *cursor, cursor->tick);
    cursor->tempoTick = cursor->tick;
    cursor->tempo = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
    i += 3;
    *event = e;
    return true;
  } else {
    size_t need = (status & 0xE0) == 0xC0 ? 1 : 2;
    if (size - i < need) {
      i = size;
      return false;
    }
    e.data1 = p[i];
    e.data2 = need == 2 ? p[i + 1] : 0;
    i += need;
  }
  e.frame = FramesAt(SecondsAt(song, *cursor, cursor->tick));
  *event = e;
  return true;
}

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

  // First every track is read through once: a malformed one refuses the
  // file before anything is kept, and the stream's size is known.
  std::vector<TrackReader> tracks;
  uint64_t endTick = 0;
  size_t streamBound = 0;
  size_t i = 8 + size_t(headerLength);
  // A track count larger than the file holds reads the tracks there are.
  while (tracks.size() < trackCount && size - i >= 8) {
    size_t avail = size - (i + 8);
    uint32_t length = Be32(data + i + 4);
    bool truncated = length > avail;
    size_t chunk = truncated ? avail : length;
    if (memcmp(data + i, "MTrk", 4) == 0) {  // other chunks are skipped
      TrackReader t{};
      t.p = data + i + 8;
      t.len = chunk;
      t.truncated = truncated;
      TrackReader scan = t;
      ReadResult r;
      while ((r = ReadEvent(&scan)) == kEvent) streamBound += scan.usedRunning;
      if (r == kTrackMalformed) return kParseMalformed;
      endTick = std::max(endTick, scan.tick);
      streamBound += chunk;
      tracks.push_back(t);
    }
    i += 8 + chunk;
  }
  if (tracks.empty()) return kParseMalformed;

  Song* s = new Song;
  s->division = division & 0x8000 ? std::max<uint32_t>(1, uint32_t(lround(smpteTicksPerSecond / 2)))
                                   : division;
  s->ticksPerQuarter = division & 0x8000 ? 0 : division;
  s->smpteTicksPerSecond = smpteTicksPerSecond;
  // Every entry is at most its event's bytes and a status byte: no growth.
  s->stream.reserve(streamBound);

  // Then the tracks are merged by tick, equal ticks in track order.
  PresetSet presets;
  TrackHeap heap;
  heap.tracks = &tracks;
  for (uint32_t k = 0; k < tracks.size(); k++)
    if (ReadEvent(&tracks[k]) == kEvent) heap.Push(k);
  uint64_t lastTick = 0;
  SongCursor timing;
  while (!heap.order.empty()) {
    TrackReader& t = tracks[heap.order[0]];
    PutEvent(s->stream, t, t.tick - lastTick);
    lastTick = t.tick;
    if (t.status == kStreamTempo) {
      timing.tempoSeconds = SecondsAt(s, timing, t.tick);
      timing.tempoTick = t.tick;
      timing.tempo = t.tempo;
    } else if (t.status != kStreamSysex) {
      presets.Take(t.status, t.data1, t.data2);
    }
    heap.SiftFirst(ReadEvent(&t) == kEvent);
  }
  s->presets = presets.Sorted();
  s->seconds = SecondsAt(s, timing, endTick);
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
