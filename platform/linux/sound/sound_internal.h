// What the parts of plat_sound tell each other: the synthesizer, the
// sequencer's rendering entry, and the WAV file writer.
#pragma once

#include <fluidsynth.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace plat_sound {

// ---- synth.cpp: the one FluidSynth instance of the process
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

// ---- sequencer.cpp
// Hands the synth to the sequencer (Play starts working) or takes it away.
void SeqAttach(fluid_synth_t* synth);
// Selects the default presets, which loads their samples (tens of
// milliseconds with a large soundfont): done on the renderer's thread just
// after OpenOutput, so that OpenOutput itself returns quickly.
void SeqWarmUp();
// Refuses new playbacks and stops the current one, delivering its callback;
// a renderer must still be running.
void SeqShutDown();
void SeqDetach();
// Receives each rendered block while the sequencer's lock is held, so a
// Stop that returns has had its silence reach every block written after it.
typedef void (*BlockSink)(const float* left, const float* right, int frames, void* context);
// Renders `frames` frames: sends the current playback's events at their
// exact frames, ends it when its last event's time is reached, then calls
// the end callbacks that are due (without holding any lock).
// `cut`, when given, is set for the first block after a Play or Stop that
// must not wait behind what an output has buffered: that output drops what
// it holds before this block.
void SeqRender(float* left, float* right, int frames, BlockSink sink, void* context,
               bool* cut = nullptr);
// As SeqRender with no sink, for an output that starts its time afresh at
// every Play and Stop: renders nothing and returns false while such a cut
// is pending, which the caller then takes with SeqRender from its new start.
bool SeqRenderUnlessCut(float* left, float* right, int frames);
// True when the next render is a cut (see SeqRender).
bool SeqCutPending();
// How many frames an output holds between rendering and hearing. A Play
// that comes within that many frames after a natural end follows the ended
// song in the stream (that song is still being heard); any other Play, and
// every Stop, cuts.
void SeqSetBufferedFrames(int frames);
// Frames from the next one rendered to the current playback's natural end
// (0: it ends with the next render, even one of no frames), or INT_MAX when
// nothing plays. A renderer that wakes seldom ends its block there, so the
// end is announced at its time.
int SeqFramesToEnd();
// True from a natural end until the next Play or Stop: a renderer that is
// well ahead may hold its next block back a moment, so that the next song
// comes right after the end instead of behind blocks of silence.
bool SeqAwaitingFollower();
// Frames rendered since the process started: the sound core's own clock,
// which tests wait on rather than on the wall clock.
uint64_t SeqRenderedFrames();

// ---- output.cpp
// Called by Play: an output that went away is tried again.
void OutputRevive();
// Called by Play and Stop once their change is made: a renderer that sleeps
// long between blocks wakes now, to start the song or deliver the end.
void OutputNudge();

// ---- pulse_stream.cpp: our own PulseAudio playback stream
typedef void (*PulseRender)(float* left, float* right, int frames, bool* cut);
// Connects to the server and starts the thread that renders through
// `render`, waiting for the connection 80 ms at most: true when it is made
// or still being made on that thread (which says on standard error when it
// gives up), false (with *why) when the server refused it at once or there
// is none. `revived`: the output was lost, and its return is said.
bool PulseStart(PulseRender render, bool revived, std::string* why);
// True once the stream failed (the server went away or stopped answering;
// said once on standard error), or when none is open.
bool PulseFailed();
// True while the stream rests by choice (nothing plays): its renderer is
// idle, and no stand-in is needed.
bool PulseResting();
// The server's buffer, in frames, as granted (as asked until then).
int PulseLatencyFrames();
// Wakes the stream's renderer for a Play or Stop (nothing when none runs).
void PulseNudge();
// The current song's name, shown by mixers (UTF-8; other names are kept
// out).
void PulseSetMediaName(const char* name);
// Ends the stream; `drain`: what the server holds is played out first
// (bounded), for a close after a natural end.
void PulseStop(bool drain);

// ---- wav_writer.cpp: 16-bit stereo PCM, header valid after every block
bool WavOpen(const char* path);
void WavWrite(const float* left, const float* right, int frames, void* unused);
void WavClose();

// ---- event_log.cpp: what the sequencer sends, for the test hooks only
// `what`: "open" (a playback starts), "short" or "long" (an event sent,
// its bytes), "reset" (a playback stopped: all sound off), "close" (a
// playback ended). Called with the sequencer's lock held.
typedef void (*SentEventSink)(void* context, uint64_t frame, const char* what, const uint8_t* bytes,
                              size_t size);
void SetSentEventSink(SentEventSink sink, void* context);
void LogSent(uint64_t frame, const char* what, const uint8_t* bytes = nullptr, size_t size = 0);
struct Song;
struct SongEvent;
void LogSentEvent(uint64_t frame, const Song* song, const SongEvent& e);
// A stopped playback is silenced at once: "reset", then "close".
void LogPlaybackEnd(uint64_t frame, bool stopped);

}  // namespace plat_sound
