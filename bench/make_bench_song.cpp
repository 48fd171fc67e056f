// Writes the benchmark's inputs into a directory:
//   song60.mid  60 s at 120 bpm, eight channels: chords on four, bass and
//               arpeggios on three, drums on channel 10
//   blip.mid    one second: a note from 0 to 1 s, then all sound off, no
//               reverb or chorus send, so its end is exact and a following
//               song's first sample stands out of silence
//   full.snl    a full list: 512 paths of 511 bytes each
// Usage: make_bench_song DIR
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "smf_writer/smf_writer.h"

namespace {

const int kDivision = 480;  // ticks per quarter note; 120 bpm: 960 ticks a second

// At one tick: note-offs before note-ons before the rest; the tempo first of all.
enum { kOrderTempo = -1, kOrderOff = 0, kOrderOn = 1 };

void Note(smf::Timeline& events, int channel, int key, int velocity, uint32_t on, uint32_t off) {
  events.Add(on, kOrderOn, {uint8_t(0x90 | channel), uint8_t(key), uint8_t(velocity)});
  events.Add(off, kOrderOff, {uint8_t(0x80 | channel), uint8_t(key), 0});
}

// A format 0 file of `events`, tempo 120 bpm, ending at `endTick`.
smf::Bytes Smf(smf::Timeline events, uint32_t endTick) {
  events.Add(0, kOrderTempo, smf::MetaEvent(0x51, {0x07, 0xA1, 0x20}));  // 500000 us a quarter
  return smf::File(0, kDivision, {events.ToTrack(endTick)});
}

smf::Bytes Song60() {
  smf::Timeline events;
  const int programs[7] = {0, 48, 24, 61, 33, 11, 73};  // piano, strings, guitar, brass, bass, vibes, flute
  for (int channel = 0; channel < 7; channel++)
    events.Add(0, 2, {uint8_t(0xC0 | channel), uint8_t(programs[channel])});
  const int roots[4] = {60, 57, 53, 55};  // C, Am, F, G
  const uint32_t beat = kDivision;
  const int beats = 120;  // 60 s
  for (int b = 0; b < beats; b++) {
    uint32_t at = uint32_t(b) * beat;
    int root = roots[(b / 4) % 4];
    int third = (root == 57) ? 3 : 4;
    // Chords: a triad on each of channels 0 to 3, in different registers.
    for (int channel = 0; channel < 4; channel++) {
      int base = root + (channel - 1) * 12;
      Note(events, channel, base, 80, at, at + beat - 10);
      Note(events, channel, base + third, 72, at, at + beat - 10);
      Note(events, channel, base + 7, 72, at, at + beat - 10);
    }
    // Bass in eighths, arpeggios in sixteenths and eighths.
    for (int e = 0; e < 2; e++)
      Note(events, 4, root - 24 + (e ? 7 : 0), 96, at + e * beat / 2, at + (e + 1) * beat / 2 - 5);
    for (int s = 0; s < 4; s++) {
      int step[4] = {0, third, 7, 12};
      Note(events, 5, root + 12 + step[s], 64, at + s * beat / 4, at + (s + 1) * beat / 4 - 5);
    }
    for (int e = 0; e < 2; e++)
      Note(events, 6, root + 24 + (e ? 7 : 4), 60, at + e * beat / 2, at + (e + 1) * beat / 2 - 5);
    // Drums: kick on 1 and 3, snare on 2 and 4, closed hi-hat in eighths.
    Note(events, 9, (b % 2) ? 38 : 36, 100, at, at + beat / 4);
    for (int e = 0; e < 2; e++) Note(events, 9, 42, 70, at + e * beat / 2, at + e * beat / 2 + beat / 8);
  }
  return Smf(events, uint32_t(beats) * beat);
}

smf::Bytes Blip() {
  smf::Timeline events;
  const uint32_t second = 2 * kDivision;
  events.Add(0, 2, {0xC0, 0});
  events.Add(0, 2, {0xB0, 91, 0});  // no reverb send
  events.Add(0, 2, {0xB0, 93, 0});  // no chorus send
  events.Add(0, 3, {0x90, 72, 110});
  events.Add(second, kOrderOff, {0x80, 72, 0});
  events.Add(second, 4, {0xB0, 120, 0});  // all sound off: the release ends here too
  return Smf(events, second);
}

// 512 entries, each a Windows path of exactly 511 bytes.
std::string FullList() {
  std::string list;
  for (int i = 0; i < 512; i++) {
    char name[32];
    snprintf(name, sizeof name, "song%03d.mid", i);
    size_t folderSize = 511 - strlen(name) - 1;  // the folder, then a backslash
    std::string path = "Z:\\bench";
    while (path.size() < folderSize) path += (path.size() % 41 == 0) ? '\\' : char('a' + i % 26);
    path = path.substr(0, folderSize);
    if (path.back() == '\\') path.back() = 'x';
    list += path + "\\" + name;
    list += '\0';
  }
  return list;
}


}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  std::string list = FullList();
  if (!smf::WriteFile(dir + "/song60.mid", Song60()) || !smf::WriteFile(dir + "/blip.mid", Blip()) ||
      !smf::WriteFile(dir + "/full.snl", smf::Bytes(list.begin(), list.end()))) {
    fprintf(stderr, "make_bench_song: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
