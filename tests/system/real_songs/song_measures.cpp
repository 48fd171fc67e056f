/*
 * Turns raw WAV and MIDI bytes into numbers that say how alike two renderings are. ReadWav yields
 * mono samples; Envelope reduces a span of them to block levels, and Correlation scores two such
 * series whatever their loudness. AlignStart and DriftingEnvelopeCorrelation both slide a
 * recording's envelope along the reference's and keep the best score, the second taking the start
 * that it measures from as an argument. FindWaveform and LevelDb work on the samples themselves,
 * while LastEventSeconds reads only MIDI bytes. The functions share no state beyond their
 * arguments.
 */
#include "tests/system/real_songs/song_measures.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

uint32_t Le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
uint16_t Le16(const unsigned char* p) { return (uint16_t)(p[0] | p[1] << 8); }

uint32_t Be32(const std::string& s, size_t at) {
  const unsigned char* p = (const unsigned char*)s.data() + at;
  return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

}  // namespace

bool ReadWav(const std::string& bytes, Pcm* pcm) {
  const unsigned char* p = (const unsigned char*)bytes.data();
  if (bytes.size() < 12 || memcmp(p, "RIFF", 4) != 0 || memcmp(p + 8, "WAVE", 4) != 0) return false;
  int channels = 0, bits = 0;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    uint32_t length = Le32(p + at + 4);
    size_t body = at + 8;
    // The fields are used only when all 16 bytes lie within the file.
    if (memcmp(p + at, "fmt ", 4) == 0 && length >= 16 && body + 16 <= bytes.size()) {
      if (Le16(p + body) != 1) return false;  // PCM only
      channels = Le16(p + body + 2);
      pcm->rate = (int)Le32(p + body + 4);
      bits = Le16(p + body + 14);
    } else if (memcmp(p + at, "data", 4) == 0) {
      // With no format chunk before the data, bits is still 0 and the file is refused here.
      if (bits != 16 || (channels != 1 && channels != 2)) return false;
      // A file still being written (or a recorder stopped by a signal) may
      // say less or more than it holds: the bytes there are count.
      size_t frames = (bytes.size() - body) / (2 * channels);
      pcm->mono.resize(frames);
      for (size_t i = 0; i < frames; i++) {
        const unsigned char* frame = p + body + i * 2 * channels;
        // The cast restores the sign: bytes FF FF read as 65535 and become -1. Summing as double
        // keeps two loud channels from overflowing 16 bits.
        double sum = (int16_t)Le16(frame);
        if (channels == 2) sum = (sum + (int16_t)Le16(frame + 2)) / 2;
        pcm->mono[i] = (float)(sum / 32768.0);
      }
      return true;
    }
    // RIFF chunks are padded to an even length, so a 5-byte chunk moves the walk on by 6.
    at = body + length + (length & 1);
  }
  return false;
}

std::vector<double> Envelope(const Pcm& pcm, size_t begin, size_t count, size_t block) {
  std::vector<double> envelope(count, 0.0);
  for (size_t n = 0; n < count; n++) {
    double sum = 0;
    for (size_t i = 0; i < block; i++) {
      size_t at = begin + n * block + i;
      if (at >= pcm.mono.size()) break;
      sum += (double)pcm.mono[at] * pcm.mono[at];
    }
    // Divides by the whole block even when the sound ends inside it, so the missing samples weigh
    // as zeros: two samples of 0.5 in a block of 4 give sqrt(0.5 / 4), about 0.35.
    envelope[n] = std::sqrt(sum / block);
  }
  return envelope;
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
  size_t n = std::min(a.size(), b.size());
  if (n == 0) return 0;
  double meanA = 0, meanB = 0;
  for (size_t i = 0; i < n; i++) {
    meanA += a[i];
    meanB += b[i];
  }
  meanA /= n;
  meanB /= n;
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < n; i++) {
    ab += (a[i] - meanA) * (b[i] - meanB);
    aa += (a[i] - meanA) * (a[i] - meanA);
    bb += (b[i] - meanB) * (b[i] - meanB);
  }
  // A flat series has no variance, and the division below would be by zero.
  if (aa <= 0 || bb <= 0) return 0;
  return ab / std::sqrt(aa * bb);
}

size_t AlignStart(const Pcm& recorded, const Pcm& reference, size_t block, size_t window,
                  size_t maxOffset) {
  size_t frames = window / block;
  // Both ends count: a maxOffset of 4410 with blocks of 441 gives 11 lags, 0 to 10. The
  // recording's envelope is computed once, long enough for the last lag, and each lag compares a
  // slice of it.
  size_t lags = maxOffset / block + 1;
  std::vector<double> wanted = Envelope(reference, 0, frames, block);
  std::vector<double> heard = Envelope(recorded, 0, frames + lags, block);
  size_t best = 0;
  // Below any correlation, so the first lag is always taken; later ones must be strictly better,
  // which keeps the earliest of equals.
  double bestScore = -2;
  for (size_t lag = 0; lag < lags; lag++) {
    std::vector<double> part(heard.begin() + lag, heard.begin() + lag + frames);
    double score = Correlation(wanted, part);
    if (score > bestScore) {
      bestScore = score;
      best = lag;
    }
  }
  // Then within a block either side, a few samples at a time.
  size_t coarse = best * block;
  size_t fine = coarse;
  // Offsets here fall between block borders, so the envelope is recomputed for each. With blocks
  // of 441 and a best lag of 3, the search runs from 882 to 1764. The coarse place stands unless
  // one beats its score.
  for (size_t offset = coarse > block ? coarse - block : 0; offset <= coarse + block; offset += 4) {
    double score = Correlation(wanted, Envelope(recorded, offset, frames, block));
    if (score > bestScore) {
      bestScore = score;
      fine = offset;
    }
  }
  return fine;
}

double DriftingEnvelopeCorrelation(const Pcm& recorded, size_t start, const Pcm& reference, size_t count,
                                   size_t frame, size_t stretch, size_t maxDrift, size_t step,
                                   size_t* worstDrift) {
  std::vector<double> ours, theirs;
  *worstDrift = 0;
  // The first stretch's own best place is where the song starts to the
  // millisecond (the start found on the first 20 s can sit a few ms off);
  // every later stretch drifts from it.
  long anchor = 0;
  // stretch and step must both be above zero, or these loops never advance. The last stretch may
  // be shorter.
  for (size_t first = 0; first < count; first += stretch) {
    size_t frames = std::min(stretch, count - first);
    std::vector<double> wanted = Envelope(reference, first * frame, frames, frame);
    long at = (long)(start + first * frame) + anchor;
    std::vector<double> best;
    double bestScore = -2;
    long bestOffset = 0;
    for (long offset = -(long)maxDrift; offset <= (long)maxDrift; offset += (long)step) {
      // A place before the recording's first sample would wrap around as size_t.
      if (at + offset < 0) continue;
      std::vector<double> heard = Envelope(recorded, (size_t)(at + offset), frames, frame);
      double score = Correlation(wanted, heard);
      // Ties go to the offset nearest the anchor.
      if (score > bestScore || (score == bestScore && labs(offset) < labs(bestOffset))) {
        bestScore = score;
        best = heard;
        bestOffset = offset;
      }
    }
    if (first == 0) {
      anchor = bestOffset;
    } else {
      *worstDrift = std::max(*worstDrift, (size_t)labs(bestOffset));
    }
    ours.insert(ours.end(), best.begin(), best.end());
    theirs.insert(theirs.end(), wanted.begin(), wanted.end());
  }
  // One correlation over the joined stretches, not a mean of their scores, so level differences
  // between stretches count too.
  return Correlation(ours, theirs);
}

size_t FindWaveform(const Pcm& recorded, const std::vector<float>& pattern, size_t from, size_t span,
                    double* match) {
  *match = 0;
  size_t best = from;
  double patternEnergy = 0;
  for (float v : pattern) patternEnergy += (double)v * v;
  // An empty or silent pattern can match nothing: the answer is `from` with a match of 0.
  if (patternEnergy <= 0) return best;
  for (size_t at = from; at < from + span && at + pattern.size() <= recorded.mono.size(); at++) {
    double dot = 0, energy = 0;
    for (size_t i = 0; i < pattern.size(); i++) {
      double v = recorded.mono[at + i];
      dot += v * pattern[i];
      energy += v * v;
    }
    if (energy <= 0) continue;
    double score = dot / std::sqrt(energy * patternEnergy);
    // As the match starts at 0, an inverted waveform, whose score is negative, is never chosen.
    if (score > *match) {
      *match = score;
      best = at;
    }
  }
  return best;
}

double LevelDb(const Pcm& pcm, size_t begin, size_t count) {
  double sum = 0;
  size_t end = std::min(pcm.mono.size(), begin + count);
  for (size_t i = begin; i < end; i++) sum += (double)pcm.mono[i] * pcm.mono[i];
  // Covers an empty range, one beginning past the end and pure silence, whose logarithm would be
  // minus infinity. It also comes before the unsigned subtraction below.
  if (end <= begin || sum <= 0) return -200;
  // The mean square is a power, hence 10 and not 20: a steady 0.5 gives 10 * log10(0.25), about -6
  // dB.
  return 10 * std::log10(sum / (end - begin));
}

// Written apart from the player's own reader, as the standard describes the
// format: tracks of delta-timed events, running status for channel messages
// only, tempo meta events applying to all tracks from their tick on.
bool LastEventSeconds(const std::string& midi, double* seconds) {
  if (midi.size() < 14 || midi.compare(0, 4, "MThd") != 0) return false;
  unsigned division = (unsigned char)midi[12] << 8 | (unsigned char)midi[13];
  // The high bit marks SMPTE time division, which has no ticks per quarter for the tempo sums
  // below.
  if (division == 0 || (division & 0x8000)) return false;
  std::vector<std::pair<unsigned long, unsigned long>> tempos;  // tick, microseconds a quarter
  unsigned long lastTick = 0;
  size_t at = 8 + Be32(midi, 4);
  while (at + 8 <= midi.size()) {
    size_t end = std::min(midi.size(), at + 8 + Be32(midi, at + 4));
    bool track = midi.compare(at, 4, "MTrk") == 0;
    size_t i = at + 8;
    // Moved on before the track is parsed, so that leaving it early still reaches the next chunk.
    at = end;
    if (!track) continue;
    unsigned long tick = 0;
    unsigned char running = 0;
    // Reads a variable-length quantity, seven bits a byte, high bit set on all but the last: 83 60
    // is 3 * 128 + 96 = 480. Fails when the track ends first or a fourth byte still asks for more.
    auto number = [&](unsigned long* value) {
      *value = 0;
      for (int n = 0; n < 4 && i < end; n++) {
        unsigned char b = (unsigned char)midi[i++];
        *value = *value << 7 | (b & 0x7F);
        if (!(b & 0x80)) return true;
      }
      return false;
    };
    while (i < end) {
      unsigned long delta;
      if (!number(&delta) || i >= end) return false;
      tick += delta;
      unsigned char status = (unsigned char)midi[i];
      if (status & 0x80) {
        i++;
      } else if (running) {
        // The byte just seen is already the event's first data byte, so i stays on it.
        status = running;
      } else {
        return false;
      }
      if (status == 0xFF) {
        running = 0;
        unsigned char type = (unsigned char)midi[i++];
        unsigned long length;
        if (!number(&length)) return false;
        if (type == 0x51 && length == 3)
          tempos.push_back({tick, (unsigned long)((unsigned char)midi[i] << 16 |
                                                  (unsigned char)midi[i + 1] << 8 |
                                                  (unsigned char)midi[i + 2])});
        i += length;
        if (type == 0x2F) {
          // The break skips the update at the loop's foot, so the end-of-track tick is counted
          // here.
          lastTick = std::max(lastTick, tick);
          break;
        }
      } else if (status == 0xF0 || status == 0xF7) {
        running = 0;
        unsigned long length;
        if (!number(&length)) return false;
        i += length;
      } else {
        running = status;
        // Program change (Cn) and channel pressure (Dn) carry one data byte, the other channel
        // messages two.
        i += (status & 0xE0) == 0xC0 ? 1 : 2;
      }
      lastTick = std::max(lastTick, tick);
    }
  }
  // Tempos were gathered track by track, so their ticks may be out of order. A stable sort keeps
  // file order within a tick, and the last one there takes effect.
  std::stable_sort(tempos.begin(), tempos.end(),
                   [](const std::pair<unsigned long, unsigned long>& a,
                      const std::pair<unsigned long, unsigned long>& b) { return a.first < b.first; });
  double time = 0;
  // The standard's tempo until one is set: half a second a quarter.
  unsigned long tempo = 500000, from = 0;
  for (const auto& change : tempos) {
    if (change.first > lastTick) break;
    // Each span is timed at the tempo before the change. With 480 ticks a quarter, a change to
    // 250000 at tick 960 and a last tick of 1440, this adds 1.0 s and the final span 0.25 s.
    time += (double)(change.first - from) * tempo / 1e6 / division;
    from = change.first;
    tempo = change.second;
  }
  *seconds = time + (double)(lastTick - from) * tempo / 1e6 / division;
  return true;
}
