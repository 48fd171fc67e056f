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
