// The synthesizer (synth.cpp): the one FluidSynth instance of the process,
// its settings and soundfont, and the samples kept loaded. Calls nothing of
// the part.
#pragma once

#include <fluidsynth.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace plat_sound {

// Creates the settings and the synth and loads the soundfont; on failure a
// message has gone to standard error and the result is null.
// A synth made ahead by SynthWarm is taken as it is while the soundfont
// chosen is still the one it holds.
fluid_synth_t* SynthCreate();
// The soundfont SynthCreate would load now, or empty.
std::string SynthFindSoundfont();
// Makes the synth ahead of the output, with `soundfont` and the samples of
// the channels' default presets, without a word when that fails (the open
// of the output then says why). Call it holding the output's lock.
void SynthWarm(const std::string& soundfont);
fluid_settings_t* SynthSettings();
// The synth while the output is open, else null.
fluid_synth_t* SynthInstance();
void SynthDestroy();
// Loads and keeps the samples of `presets` (Song::presets), for the song
// about to play or for the one loaded last; presets neither of them nor the
// channels' defaults use are let go. Reads from disk: call it with no lock
// held that the renderer needs.
void SynthPinPresets(const std::vector<uint16_t>& presets, bool forPlaying);
// Hides FluidSynth's error messages while audio drivers are probed (our own
// message says what failed).
void SynthQuietErrors(bool quiet);
// FluidSynth's gain for a master gain in decibels (0 dB is its default 0.2).
float GainForDb(double db);

}  // namespace plat_sound
