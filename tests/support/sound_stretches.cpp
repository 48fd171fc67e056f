/*
 * Measures sound in WAV bytes by the RMS level of short blocks of the left channel, skipping a
 * 44-byte header. SoundStretches joins loud 10 ms blocks into stretches; ToneDropouts takes the
 * longest of these and looks inside it at 2 ms resolution, against a threshold relative to the
 * tone itself.
 */
#include "tests/support/sound_stretches.h"

#include <stdint.h>

#include <algorithm>
#include <cmath>

std::vector<Stretch> SoundStretches(const std::string& wavBytes, double* seconds) {
  std::vector<Stretch> stretches;
  *seconds = 0;
  if (wavBytes.size() <= 44) return stretches;
  const size_t block = 441;
  // Four bytes make a stereo frame, and a partial last block is dropped: 176444 bytes give 100
  // blocks, or 1 second.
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
    // After a stretch ending at 0.50, a loud block at 0.65 extends it to 0.66, while one at 0.75
    // starts another.
    if (stretches.empty() || at - stretches.back().end >= 0.2) {
      stretches.push_back(Stretch{at, at + 0.01});
    } else {
      stretches.back().end = at + 0.01;
    }
  }
  return stretches;
}

Dropouts ToneDropouts(const std::string& wavBytes) {
  Dropouts found;
  double seconds = 0;
  std::vector<Stretch> stretches = SoundStretches(wavBytes, &seconds);
  if (stretches.empty()) return found;
  Stretch tone = stretches[0];
  for (const Stretch& s : stretches)
    if (s.Length() > tone.Length()) tone = s;
  found.toneSeconds = tone.Length();
  const size_t frame = 88;  // 2 ms
  const size_t edge = 10;   // frames: 20 ms
  size_t first = size_t(tone.start * 44100) / frame + edge;
  size_t last = size_t(tone.end * 44100) / frame;
  // Guards the unsigned subtraction from wrapping on a very short tone.
  last = last > edge ? last - edge : 0;
  size_t frames = (wavBytes.size() - 44) / 4 / frame;
  last = std::min(last, frames);
  if (first >= last) return found;
  std::vector<double> levels;
  for (size_t n = first; n < last; n++) {
    double sum = 0;
    for (size_t i = 0; i < frame; i++) {
      const unsigned char* p = (const unsigned char*)wavBytes.data() + 44 + (n * frame + i) * 4;
      int16_t left = (int16_t)(p[0] | (p[1] << 8));
      sum += (double)left * left;
    }
    levels.push_back(std::sqrt(sum / frame));
  }
  // nth_element reorders its input, and the run count below needs the levels in time order.
  std::vector<double> sorted = levels;
  std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
  double quiet = sorted[sorted.size() / 2] / 100;  // 40 dB below
  double run = 0;
  // One step past the last level closes a run that reaches the end. Three quiet frames in a row
  // give one dropout of 6 ms.
  for (size_t i = 0; i <= levels.size(); i++) {
    if (i < levels.size() && levels[i] < quiet) {
      if (run == 0) found.count++;
      run += 2;
      found.totalMs += 2;
      continue;
    }
    found.longestMs = std::max(found.longestMs, run);
    run = 0;
  }
  return found;
}
