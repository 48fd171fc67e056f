/*
 * Builds short songs by chaining events onto smf tracks and returning the finished file as a
 * string of bytes. Lengths in seconds become ticks through Ticks, which relies on kDivision and
 * kTempo staying as they are.
 */
#include "tests/support/fixture_midi.h"

#include "smf_writer/smf_writer.h"

namespace {

// 480 ticks a quarter at 120 beats a minute: 960 ticks a second.
const int kDivision = 480;
const uint32_t kTempo = 500000;  // microseconds a quarter

// Adding 0.5 rounds to the nearest tick: 0.001 s is 0.96 and gives 1, 0.25 s gives 240.
unsigned long Ticks(double seconds) { return (unsigned long)(seconds * 960.0 + 0.5); }

}  // namespace

void PutMidiVariable(std::string* out, unsigned long value) {
  smf::Bytes bytes;
  smf::PutVlq(bytes, (uint32_t)value);
  out->append(bytes.begin(), bytes.end());
}

void PutBigEndian32(std::string* out, unsigned long value) {
  smf::Bytes bytes;
  smf::PutBe32(bytes, (uint32_t)value);
  out->append(bytes.begin(), bytes.end());
}

std::string FixtureMidi(double seconds, int format, size_t textLength, int program) {
  unsigned long ticks = Ticks(seconds);
  if (ticks == 0) ticks = 1;
  smf::Track track;
  track.Tempo(0, kTempo);
  if (textLength > 0) track.Text(0, 0x01, std::string(textLength, 'x'));
  // The mask keeps the program within 0 to 127, so 128 becomes 0.
  track.Program(0, 0, program & 0x7F).NoteOn(0, 0, 60, 0x40).NoteOff((uint32_t)ticks, 0, 60).End();
  return smf::AsString(smf::File(format, kDivision, {track}));
}

std::string ToneSong(double tone, double silence, int key, int format) {
  smf::Track tempo;
  tempo.Tempo(0, kTempo);
  smf::Track notes;
  notes.Program(0, 0, 80)  // Lead 1 (square)
      .NoteOn(0, 0, key, 0x60)
      .NoteOff((uint32_t)Ticks(tone), 0, key)
      .Controller((uint32_t)Ticks(silence), 0, 7, 100);  // the song's last event
  if (format == 0) {
    // Joining the raw bytes works because the tempo event sits at time 0 and neither track has
    // been ended yet; End is added once, after the join.
    tempo.bytes.insert(tempo.bytes.end(), notes.bytes.begin(), notes.bytes.end());
    return smf::AsString(smf::File(0, kDivision, {tempo.End()}));
  }
  return smf::AsString(smf::File(format, kDivision, {tempo.End(), notes.End()}));
}
