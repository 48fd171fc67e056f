// The name a song file gives itself, as the mixer shows a DirectMusic
// segment: the sequence name at the start of the first track, and nothing
// from a file that is short, broken, or names itself later or not at all.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/media/media_internal.h"
#include "tests/support/fixture_midi.h"

namespace {

// A format 0 file of one track holding `events` (delta times included).
std::string OneTrack(const std::string& events) {
  std::string file = "MThd";
  PutBigEndian32(&file, 6);
  file += std::string("\0\0\0\1\1\xE0", 6);
  file += "MTrk";
  std::string track = events + std::string("\0\xFF\x2F\0", 4);
  PutBigEndian32(&file, track.size());
  return file + track;
}

std::string Meta(int type, const std::string& text, unsigned long delta = 0) {
  std::string event;
  PutMidiVariable(&event, delta);
  event += char(0xFF);
  event += char(type);
  PutMidiVariable(&event, text.size());
  return event + text;
}

std::string Rmid(const std::string& smf) {
  std::string file = "RIFF";
  std::string body = "RMIDdata";
  std::string size;
  unsigned long length = smf.size();
  for (int i = 0; i < 4; i++) size += char((length >> (8 * i)) & 0xFF);
  body += size + smf;
  unsigned long whole = body.size();
  for (int i = 0; i < 4; i++) file += char((whole >> (8 * i)) & 0xFF);
  return file + body;
}

struct NameCase {
  const char* name;
  std::string file;
  std::string expected;
};

TEST(SongNameInImage, TakesTheSequenceNameAtTheStartOfTheFirstTrackOnly) {
  const std::string tempo = std::string("\0\xFF\x51\x03\x07\xA1\x20", 7);
  const std::string noteOn = std::string("\0\x90\x3C\x40", 4);
  const std::string fixture = FixtureMidi(1.0);
  const NameCase cases[] = {
      {"NameFirst", OneTrack(Meta(3, "Tune")), "Tune"},
      {"AfterATempoAndANoteAtTickZero", OneTrack(tempo + noteOn + Meta(3, "Late but at 0")), "Late but at 0"},
      {"Cp932Text", OneTrack(Meta(3, "\x83\x65\x83\x58\x83\x67")), "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"},
      {"WrappedInRmid", Rmid(OneTrack(Meta(3, "Wrapped"))), "Wrapped"},
      {"CutToALine", OneTrack(Meta(3, std::string(1000, 'n'))), std::string(200, 'n')},
      {"OnlyAnotherText", OneTrack(Meta(1, "a comment")), ""},
      {"NamedAfterTheStart", OneTrack(Meta(3, "Too late", 480)), ""},
      {"NoName", fixture, ""},
      {"LengthBeyondTheFile", OneTrack(std::string("\0\xFF\x03\x7F", 4) + "ab"), ""},
      {"HeaderOnly", fixture.substr(0, 14), ""},
      {"NotMidi", std::string("RIFF\0\0\0\0WAVE", 12), ""},
      {"Empty", std::string(), ""},
  };
  for (const NameCase& c : cases) {
    std::string got = plat_media::SongNameInImage(reinterpret_cast<const uint8_t*>(c.file.data()), c.file.size());
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

}  // namespace
