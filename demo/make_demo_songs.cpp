// Writes the suite's demo songs as Standard MIDI Files, and a list file of
// them, so that a new user has music to play at once. The melodies are
// traditional tunes and a classical theme long out of copyright, arranged
// here. Usage: make_demo_songs OUTPUT_DIR [LISTED_DIR]
//   OUTPUT_DIR/classical/ode_to_joy.mid       format 0, piano, strings, bass
//   OUTPUT_DIR/classical/twinkle.mid          format 0, music box and celesta
//   OUTPUT_DIR/traditional/greensleeves.mid   format 1, flute, guitar, bass
//   OUTPUT_DIR/traditional/frere_jacques.mid  format 1, a canon in three voices with drums
//   OUTPUT_DIR/demo.snl                       the four songs, in that order
// The list names the songs in OUTPUT_DIR, or with LISTED_DIR where they are
// installed (/usr/share/sonrel for the package: Z:\usr\share\sonrel\...).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/linux/plat_text.h"
#include "smf_writer/smf_writer.h"

namespace {

const int kDivision = 480;  // ticks per quarter note

// At one tick: note-offs before note-ons; the settings at tick 0 with the
// note-offs, in the order they are given.
enum { kOrderOff = 0, kOrderOn = 1 };

struct Track {
  smf::Timeline timeline;
  void Program(int channel, int program) {
    timeline.Add(0, kOrderOff, {(uint8_t)(0xC0 | channel), (uint8_t)program});
  }
  void Controller(int channel, int controller, int value) {
    timeline.Add(0, kOrderOff, {(uint8_t)(0xB0 | channel), (uint8_t)controller, (uint8_t)value});
  }
  void Note(int channel, int key, int velocity, double startBeat, double beats) {
    long on = (long)(startBeat * kDivision + 0.5);
    long off = (long)((startBeat + beats) * kDivision + 0.5) - 10;  // a small gap, legato-ish
    if (off <= on) off = on + 1;
    timeline.Add((uint32_t)on, kOrderOn, {(uint8_t)(0x90 | channel), (uint8_t)key, (uint8_t)velocity});
    timeline.Add((uint32_t)off, kOrderOff, {(uint8_t)(0x80 | channel), (uint8_t)key, 0});
  }
  void Tempo(double beatsPerMinute) {
    long microseconds = (long)(60000000.0 / beatsPerMinute);
    timeline.Add(0, kOrderOff,
                 smf::MetaEvent(0x51, {(uint8_t)(microseconds >> 16), (uint8_t)(microseconds >> 8),
                                       (uint8_t)microseconds}));
  }
  void Meter(int numerator) { timeline.Add(0, kOrderOff, smf::MetaEvent(0x58, {(uint8_t)numerator, 2, 24, 8})); }
  void Name(const char* name) {
    timeline.Add(0, kOrderOff, smf::MetaEvent(0x03, smf::Bytes(name, name + strlen(name))));
  }
};

// Format 0 merges every track into one; format 1 keeps them apart. Each
// track ends right after its last event.
bool WriteSong(const std::string& path, int format, const std::vector<Track>& tracks) {
  std::vector<smf::Track> written;
  if (format == 0) {
    smf::Timeline merged;
    for (const Track& track : tracks) merged.Append(track.timeline);
    written.push_back(merged.ToTrack());
  } else {
    for (const Track& track : tracks) written.push_back(track.timeline.ToTrack());
  }
  return smf::WriteFile(path, smf::File(format, kDivision, written));
}

// A melody line: MIDI keys with lengths in beats; key 0 is a rest.
struct Step {
  int key;
  double beats;
};

double PlayLine(Track* track, int channel, int velocity, double start, const std::vector<Step>& line,
                int transpose = 0) {
  double beat = start;
  for (const Step& step : line) {
    if (step.key > 0) track->Note(channel, step.key + transpose, velocity, beat, step.beats);
    beat += step.beats;
  }
  return beat;
}

// A chord a bar: the triad held by a pad, the root then the fifth in the bass.
void Accompany(Track* pad, int padChannel, Track* bass, int bassChannel,
               const std::vector<std::vector<int>>& chords) {
  double beat = 0;
  for (const std::vector<int>& chord : chords) {
    for (int key : chord) pad->Note(padChannel, key, 58, beat, 4);
    bass->Note(bassChannel, chord[0] - 24, 84, beat, 2);
    bass->Note(bassChannel, chord[0] - 24 + 7, 72, beat + 2, 2);
    beat += 4;
  }
}

enum { C4 = 60, D4 = 62, E4 = 64, F4 = 65, Fs4 = 66, G4 = 67, Gs4 = 68, A4 = 69, B4 = 71,
       C5 = 72, D5 = 74, E5 = 76, F5 = 77, G3 = 55 };
const std::vector<int> kC = {C4, E4, G4}, kG = {G3, B4 - 12, D4}, kF = {F4, A4, C5},
                       kAm = {A4 - 12, C4, E4}, kEm = {E4, G4, B4}, kE = {E4, Gs4, B4};

bool OdeToJoy(const std::string& path) {
  Track conductor, melody, strings, bass;
  conductor.Name("Ode to Joy");
  conductor.Tempo(144);
  conductor.Meter(4);
  melody.Program(0, 0);    // piano
  strings.Program(1, 48);  // string ensemble
  bass.Program(2, 32);     // acoustic bass
  strings.Controller(1, 7, 80);
  std::vector<Step> phrase = {{E4, 1}, {E4, 1}, {F4, 1}, {G4, 1}, {G4, 1}, {F4, 1}, {E4, 1}, {D4, 1},
                              {C4, 1}, {C4, 1}, {D4, 1}, {E4, 1}};
  std::vector<Step> endOpen = {{E4, 1.5}, {D4, 0.5}, {D4, 2}};
  std::vector<Step> endClosed = {{D4, 1.5}, {C4, 0.5}, {C4, 2}};
  std::vector<Step> middle = {{D4, 1}, {D4, 1}, {E4, 1}, {C4, 1}, {D4, 1}, {E4, 0.5}, {F4, 0.5},
                              {E4, 1}, {C4, 1}, {D4, 1}, {E4, 0.5}, {F4, 0.5}, {E4, 1}, {D4, 1},
                              {C4, 1}, {D4, 1}, {G3, 2}};
  double beat = 0;
  beat = PlayLine(&melody, 0, 100, beat, phrase);
  beat = PlayLine(&melody, 0, 100, beat, endOpen);
  beat = PlayLine(&melody, 0, 100, beat, phrase);
  beat = PlayLine(&melody, 0, 100, beat, endClosed);
  beat = PlayLine(&melody, 0, 100, beat, middle);
  beat = PlayLine(&melody, 0, 100, beat, phrase);
  PlayLine(&melody, 0, 100, beat, endClosed);
  Accompany(&strings, 1, &bass, 2,
            {kC, kG, kC, kG, kC, kG, kC, kC, kG, kC, kG, kC, kC, kG, kC, kC});
  return WriteSong(path, 0, {conductor, melody, strings, bass});
}

bool Twinkle(const std::string& path) {
  Track conductor, box, celesta;
  conductor.Name("Twinkle, Twinkle");
  conductor.Tempo(152);
  conductor.Meter(4);
  box.Program(0, 10);      // music box
  celesta.Program(1, 8);   // celesta
  std::vector<Step> a = {{C4, 1}, {C4, 1}, {G4, 1}, {G4, 1}, {A4, 1}, {A4, 1}, {G4, 2},
                         {F4, 1}, {F4, 1}, {E4, 1}, {E4, 1}, {D4, 1}, {D4, 1}, {C4, 2}};
  std::vector<Step> b = {{G4, 1}, {G4, 1}, {F4, 1}, {F4, 1}, {E4, 1}, {E4, 1}, {D4, 2}};
  double beat = 0;
  beat = PlayLine(&box, 0, 96, beat, a, 12);
  beat = PlayLine(&box, 0, 96, beat, b, 12);
  beat = PlayLine(&box, 0, 96, beat, b, 12);
  PlayLine(&box, 0, 96, beat, a, 12);
  std::vector<std::vector<int>> chords = {kC, kF, kC, kG, kC, kF, kC, kG, kC, kG, kC, kF, kC, kG};
  double chordBeat = 0;
  for (const std::vector<int>& chord : chords) {
    for (int i = 0; i < 4; i++) celesta.Note(1, chord[i % 3], 60, chordBeat + i, 1);
    chordBeat += 4;
  }
  return WriteSong(path, 0, {conductor, box, celesta});
}

bool Greensleeves(const std::string& path) {
  Track conductor, flute, guitar, bass;
  conductor.Name("Greensleeves");
  conductor.Tempo(112);
  conductor.Meter(3);
  flute.Name("Flute");
  flute.Program(0, 73);
  guitar.Name("Guitar");
  guitar.Program(1, 24);
  bass.Name("Bass");
  bass.Program(2, 32);
  std::vector<Step> line = {
      {A4, 1},
      {C5, 2}, {D5, 1}, {E5, 1.5}, {F5, 0.5}, {E5, 1}, {D5, 2}, {B4, 1}, {G4, 1.5}, {A4, 0.5}, {B4, 1},
      {C5, 2}, {A4, 1}, {A4, 1.5}, {Gs4, 0.5}, {A4, 1}, {B4, 2}, {Gs4, 1}, {E4, 2}, {A4, 1},
      {C5, 2}, {D5, 1}, {E5, 1.5}, {F5, 0.5}, {E5, 1}, {D5, 2}, {B4, 1}, {G4, 1.5}, {A4, 0.5}, {B4, 1},
      {C5, 1.5}, {B4, 0.5}, {A4, 1}, {Gs4, 1.5}, {Fs4, 0.5}, {Gs4, 1}, {A4, 3}};
  PlayLine(&flute, 0, 92, 0, line);
  std::vector<std::vector<int>> chords = {kAm, kC, kG, kEm, kAm, kE, kE, kAm,
                                          kAm, kC, kG, kEm, kAm, kE, kAm};
  double beat = 1;  // after the pick-up
  for (const std::vector<int>& chord : chords) {
    for (int i = 0; i < 6; i++) guitar.Note(1, chord[i % 3] - (i == 0 ? 12 : 0), 64, beat + i * 0.5, 0.5);
    bass.Note(2, chord[0] - 24, 80, beat, 3);
    beat += 3;
  }
  return WriteSong(path, 1, {conductor, flute, guitar, bass});
}

bool FrereJacques(const std::string& path) {
  Track conductor, voices[3], drums;
  conductor.Name("Frere Jacques");
  conductor.Tempo(132);
  conductor.Meter(4);
  const int programs[3] = {0, 71, 11};  // piano, clarinet, vibraphone
  const int transposes[3] = {12, 0, -12};
  std::vector<Step> melody = {{C4, 1}, {D4, 1}, {E4, 1}, {C4, 1}, {C4, 1}, {D4, 1}, {E4, 1}, {C4, 1},
                              {E4, 1}, {F4, 1}, {G4, 2}, {E4, 1}, {F4, 1}, {G4, 2},
                              {G4, 0.5}, {A4, 0.5}, {G4, 0.5}, {F4, 0.5}, {E4, 1}, {C4, 1},
                              {G4, 0.5}, {A4, 0.5}, {G4, 0.5}, {F4, 0.5}, {E4, 1}, {C4, 1},
                              {C4, 1}, {G3, 1}, {C4, 2}, {C4, 1}, {G3, 1}, {C4, 2}};
  for (int voice = 0; voice < 3; voice++) {
    voices[voice].Program(voice, programs[voice]);
    PlayLine(&voices[voice], voice, 90, voice * 8.0, melody, transposes[voice]);
  }
  // Drums on channel 10: kick on one and three, snare on two and four, hi-hat eighths.
  const int bars = 12;
  for (int bar = 0; bar < bars; bar++) {
    double start = bar * 4.0;
    drums.Note(9, 36, 100, start, 0.5);
    drums.Note(9, 38, 90, start + 1, 0.5);
    drums.Note(9, 36, 100, start + 2, 0.5);
    drums.Note(9, 38, 90, start + 3, 0.5);
    for (int eighth = 0; eighth < 8; eighth++) drums.Note(9, 42, 60, start + eighth * 0.5, 0.25);
  }
  drums.Note(9, 49, 100, bars * 4.0, 2);  // a crash to end on
  return WriteSong(path, 1, {conductor, voices[0], voices[1], voices[2], drums});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: %s OUTPUT_DIR [LISTED_DIR]\n", argv[0]);
    return 2;
  }
  std::string root = argv[1];
  std::string listed = argc == 3 ? argv[2] : root;
  mkdir(root.c_str(), 0755);
  mkdir((root + "/classical").c_str(), 0755);
  mkdir((root + "/traditional").c_str(), 0755);
  struct {
    const char* name;
    bool (*write)(const std::string&);
  } songs[] = {{"classical/ode_to_joy.mid", OdeToJoy},
               {"classical/twinkle.mid", Twinkle},
               {"traditional/greensleeves.mid", Greensleeves},
               {"traditional/frere_jacques.mid", FrereJacques}};
  std::string list;
  for (const auto& song : songs) {
    std::string path = root + "/" + song.name;
    if (!song.write(path)) {
      fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    std::string windowsPath, listedPath = listed + "/" + song.name;
    if (!plat_text::HostPathToWindows(listedPath, &windowsPath)) {
      fprintf(stderr, "the path %s has no code page 932 form\n", listedPath.c_str());
      return 1;
    }
    list += windowsPath;
    list.push_back('\0');
  }
  std::string listPath = root + "/demo.snl";
  FILE* out = fopen(listPath.c_str(), "wb");
  if (!out || fwrite(list.data(), 1, list.size(), out) != list.size() || fclose(out) != 0) {
    fprintf(stderr, "cannot write %s\n", listPath.c_str());
    return 1;
  }
  printf("%s\n", listPath.c_str());
  return 0;
}
