#include "tests/support/sound_stretches.h"

#include <stdint.h>

#include <cmath>

std::vector<Stretch> SoundStretches(const std::string& wavBytes, double* seconds) {
  std::vector<Stretch> stretches;
  *seconds = 0;
  if (wavBytes.size() <= 44) return stretches;
  const size_t block = 441;
  size_t blocks = (wavBytes.size() - 44) / 4 / block;
  *seconds = blocks * 0.01;
  // Square-wave tones at velocity 96 are far above this; release tails and
  // the synthesizer's noise floor are far below.
  const double loud = 300.0;
  for (size_t n = 0; n < blocks; n++) {
    double sum = 0;
    for (size_t i = 0; i < block; i++) {
      const unsigned char* p = (const unsigned char*)wavBytes.data() + 44 + (n * block + i) * 4;
      int16_t left = (int16_t)(p[0] | (p[1] << 8));
      sum += (double)left * left;
    }
    if (std::sqrt(sum / block) < loud) continue;
    double at = n * 0.01;
    if (stretches.empty() || at - stretches.back().end >= 0.2) {
      stretches.push_back(Stretch{at, at + 0.01});
    } else {
      stretches.back().end = at + 0.01;
    }
  }
  return stretches;
}
