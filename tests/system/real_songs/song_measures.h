// Measures for comparing two renderings of one song: our player's WAV file
// and FluidSynth's own render. Sound is handled as mono (the mean of the two
// channels) at the file's rate.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

struct Pcm {
  int rate = 0;
  std::vector<float> mono;  // -1..1
};

// A 16-bit PCM WAV file of one or two channels, its chunks walked as they
// come (the header need not be 44 bytes). False when it is none.
bool ReadWav(const std::string& bytes, Pcm* pcm);

// RMS of consecutive blocks of `block` samples, from `begin` for `count`
// blocks (blocks past the end of the sound count as silence).
std::vector<double> Envelope(const Pcm& pcm, size_t begin, size_t count, size_t block);

// Pearson correlation of two series of equal length (0 when one is flat).
double Correlation(const std::vector<double>& a, const std::vector<double>& b);

// Where `reference` starts in `recorded`: the offset in samples (at most
// `maxOffset` and a block more) at which the envelope in blocks of `block`
// samples of the first `window` samples of the reference matches the
// recording best; found block by block, then to 4 samples.
size_t AlignStart(const Pcm& recorded, const Pcm& reference, size_t block, size_t window,
                  size_t maxOffset);

// The correlation of the envelopes in frames of `frame` samples of `count`
// frames of `recorded` from `start` and of `reference` from its beginning,
// taken in stretches of `stretch` frames, each laid over the reference
// where it matches best within `maxDrift` samples either side (in steps of
// `step`): FluidSynth's player keeps its time in whole milliseconds and
// whole ticks and restarts its clock at each tempo change from the block it
// is in, so its song drifts from an exact one by a few milliseconds (13 ms
// after the six tempo changes of 43-Driving-on-the-midnight-highway.mid,
// whose end our player still reaches to the millisecond of its tempo map).
// The first stretch's best place anchors the rest (the start given can sit
// a few ms off); *worstDrift: the largest drift of a later stretch from it.
double DriftingEnvelopeCorrelation(const Pcm& recorded, size_t start, const Pcm& reference, size_t count,
                                   size_t frame, size_t stretch, size_t maxDrift, size_t step,
                                   size_t* worstDrift);

// Where the waveform `pattern` begins in `recorded`, searched from `from`
// for `span` samples; *match is its normalised correlation there (1: the
// same sound, at any level).
size_t FindWaveform(const Pcm& recorded, const std::vector<float>& pattern, size_t from, size_t span,
                    double* match);

// RMS level in dB (full scale 0 dB) of `count` samples from `begin`.
double LevelDb(const Pcm& pcm, size_t begin, size_t count);

// The time of a Standard MIDI File's last event (end-of-track included),
// read with its tempo map: what a sequencer that ends a song at its last
// event takes as its length. False for a file it cannot read.
bool LastEventSeconds(const std::string& midi, double* seconds);
