#include "tests/platform/linux/sound/hostile_songs.h"

#include "smf_writer/smf_writer.h"

namespace hostile {
namespace {

constexpr int kDivision = 480;  // at the default 120 bpm: 960 ticks a second

// A format 0 file around one track body (its end-of-track added).
Bytes FileAround(Bytes& body, uint32_t endDelta = 0) {
  smf::PutVlq(body, endDelta);
  body.insert(body.end(), {0xFF, 0x2F, 0x00});
  Bytes file;
  smf::PutHeader(file, 0, 1, kDivision);
  smf::PutChunk(file, "MTrk", body);
  return file;
}

}  // namespace

Bytes SysexFlood() {
  Bytes body;
  body.reserve(8000000 + 16);
  for (int i = 0; i < 1000000; i++)
    body.insert(body.end(), {0x00, 0xF0, 0x06, 0x41, 0x10, 0x42, 0x12, uint8_t(i & 0x7F), 0xF7});
  return FileAround(body, 960);
}

Bytes DenseEvents() {
  Bytes body;
  body.reserve(12000000 + 16);
  body.insert(body.end(), {0x00, 0xB0, 0x07, 0x64});
  for (int i = 1; i < 4000000; i++) {
    // A tick every thousand: a thousand events a millisecond.
    body.push_back(i % 1000 == 0 ? 0x01 : 0x00);
    body.push_back(0x07);
    body.push_back(uint8_t(i & 0x7F));
  }
  return FileAround(body, 960);
}

Bytes MillionNoteOns() {
  Bytes body;
  body.reserve(3000000 + 16);
  body.insert(body.end(), {0x00, 0x90, 0x3C, 0x64});
  for (int i = 1; i < 1000000; i++) {
    body.push_back(0x00);
    body.push_back(uint8_t(i & 0x7F));
    body.push_back(uint8_t(1 + i % 127));
  }
  return FileAround(body, 2 * 960);
}

Bytes FullChord() {
  Bytes body;
  for (int channel = 0; channel < 16; channel++) {
    uint8_t c = uint8_t(channel);
    body.insert(body.end(), {0x00, uint8_t(0xC0 | c), 48, 0x00, uint8_t(0xB0 | c), 91, 127, 0x00,
                             uint8_t(0xB0 | c), 93, 127});
    for (int key = 0; key < 128; key++) body.insert(body.end(), {0x00, uint8_t(0x90 | c), uint8_t(key), 127});
  }
  return FileAround(body, 30 * 960);
}

Bytes AtTheSizeLimit() {
  Bytes body;
  const size_t room = kLargestFile - 14 - 8 - 4;  // header, track header, end-of-track
  body.reserve(room + 8);
  body.insert(body.end(), {0x00, 0x90, 0x3C, 0x64});
  // Running status note-ons and note-offs (velocity 0), one tick apart now
  // and then: about 22 million events over a minute.
  for (size_t i = 1; body.size() + 3 <= room; i++) {
    body.push_back(i % 350 == 0 ? 0x01 : 0x00);
    body.push_back(uint8_t(36 + i % 48));
    body.push_back(i & 1 ? 0 : 100);
  }
  return FileAround(body);
}

const HostileSong kHostileSongs[] = {
    {"SysexFlood", SysexFlood},         {"DenseEvents", DenseEvents},
    {"MillionNoteOns", MillionNoteOns}, {"FullChord", FullChord},
    {"AtTheSizeLimit", AtTheSizeLimit},
};
const size_t kHostileSongCount = sizeof kHostileSongs / sizeof kHostileSongs[0];

}  // namespace hostile
