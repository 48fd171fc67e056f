#include "tests/support/fixture_midi.h"

void PutMidiVariable(std::string* out, unsigned long value) {
  unsigned char bytes[5];
  int count = 0;
  bytes[count++] = value & 0x7F;
  while ((value >>= 7) != 0) bytes[count++] = 0x80 | (value & 0x7F);
  while (count > 0) out->push_back((char)bytes[--count]);
}

void PutBigEndian32(std::string* out, unsigned long value) {
  out->push_back((char)(value >> 24));
  out->push_back((char)(value >> 16));
  out->push_back((char)(value >> 8));
  out->push_back((char)value);
}

std::string FixtureMidi(double seconds, int format, size_t textLength, int program) {
  // 480 ticks a quarter at 120 beats a minute: 960 ticks a second.
  unsigned long ticks = (unsigned long)(seconds * 960.0 + 0.5);
  if (ticks == 0) ticks = 1;
  std::string track;
  track += std::string("\x00\xFF\x51\x03\x07\xA1\x20", 7);  // tempo 500000 us a quarter
  if (textLength > 0) {
    track += std::string("\x00\xFF\x01", 3);  // a text event
    PutMidiVariable(&track, textLength);
    track += std::string(textLength, 'x');
  }
  track += std::string("\x00\xC0", 2);  // the instrument
  track.push_back((char)(program & 0x7F));
  track += std::string("\x00\x90\x3C\x40", 4);  // middle C on
  PutMidiVariable(&track, ticks);
  track += std::string("\x80\x3C\x00", 3);  // off
  track += std::string("\x00\xFF\x2F\x00", 4);
  std::string file("MThd\x00\x00\x00\x06\x00", 9);
  file.push_back((char)format);
  file += std::string("\x00\x01\x01\xE0", 4);  // one track, 480 ticks a quarter
  file += "MTrk";
  PutBigEndian32(&file, track.size());
  return file + track;
}

std::string ToneSong(double tone, double silence, int key, int format) {
  unsigned long toneTicks = (unsigned long)(tone * 960 + 0.5);
  unsigned long silenceTicks = (unsigned long)(silence * 960 + 0.5);
  std::string tempo("\x00\xFF\x51\x03\x07\xA1\x20", 7);
  std::string notes("\x00\xC0\x50", 3);  // Lead 1 (square)
  notes += std::string("\x00\x90", 2);
  notes.push_back((char)key);
  notes.push_back(0x60);
  PutMidiVariable(&notes, toneTicks);
  notes += std::string("\x80", 1);
  notes.push_back((char)key);
  notes.push_back(0);
  PutMidiVariable(&notes, silenceTicks);
  notes += std::string("\xB0\x07\x64", 3);
  std::string end("\x00\xFF\x2F\x00", 4);
  std::string tracks[2];
  int count = 0;
  if (format == 0) {
    tracks[count++] = tempo + notes + end;
  } else {
    tracks[count++] = tempo + end;
    tracks[count++] = notes + end;
  }
  std::string file("MThd\x00\x00\x00\x06\x00", 9);
  file.push_back((char)format);
  file += std::string("\x00", 1);
  file.push_back((char)count);
  file += std::string("\x01\xE0", 2);
  for (int i = 0; i < count; i++) {
    file += "MTrk";
    PutBigEndian32(&file, tracks[i].size());
    file += tracks[i];
  }
  return file;
}
