// Where a rendered song is heard: stretches of sound in the 16-bit stereo
// WAV of 44100 frames a second that the players' file sink writes.
#pragma once

#include <string>
#include <vector>

struct Stretch {
  double start;
  double end;
  double Length() const { return end - start; }
};

// The stretches in `wavBytes`, from the levels of 10 ms blocks of the left
// channel: a stretch is loud blocks with dips shorter than 200 ms. The file
// may still be being written, so the header's sizes are not trusted, the
// bytes after it are. `seconds`: how much sound the file holds.
std::vector<Stretch> SoundStretches(const std::string& wavBytes, double* seconds);

// The dropouts of a continuous tone: in the longest stretch of `wavBytes`,
// runs of 2 ms frames (left channel) 40 dB or more below the stretch's
// median level; the first and last 20 ms, the tone's attack and release,
// are left out.
struct Dropouts {
  int count = 0;         // runs of quiet frames
  double totalMs = 0;    // all of them together
  double longestMs = 0;  // the longest run
  double toneSeconds = 0;
};
Dropouts ToneDropouts(const std::string& wavBytes);
