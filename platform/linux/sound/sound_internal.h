// platform/linux/sound: the layer's MIDI file parser, sequencer, FluidSynth and output sinks (plat_sound.h).
// May include: platform/linux/plat_sound.h, platform/linux/plat_faults.h, C, C++, FluidSynth, ALSA, PulseAudio, GLib.
//
// What the parts tell each other: the synthesizer, the sequencer and the
// renderer it offers the sinks, and the table of sinks.
#pragma once

#include <fluidsynth.h>
#include <stdint.h>

#include <chrono>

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
// a renderer must still be running. True when a song had ended naturally
// and nothing came since: what an output still holds of it may be heard out.
bool SeqShutDown();
void SeqDetach();
// How many frames an output holds between rendering and hearing. A Play
// that comes within that many frames after a natural end follows the ended
// song in the stream (that song is still being heard); any other Play, and
// every Stop, cuts.
void SeqSetBufferedFrames(int frames);
// Frames rendered since the process started: the sound core's own clock,
// which tests wait on rather than on the wall clock.
uint64_t SeqRenderedFrames();
// True while the playback runs. For tests and benchmarks only.
bool IsPlaying(int playbackId);

// ---- the renderer as the sinks see it: render N frames, and what that
// render says back. No sink asks the sequencer anything else.
struct RenderState {
  // This block is the first after a Play or Stop that must not wait behind
  // what the sink has buffered: the sink drops what it holds before it.
  bool cut = false;
  // A song ended naturally and no Play or Stop has come since: a sink that
  // is well ahead may hold its next block back a moment, so that the next
  // song comes right after the end instead of behind blocks of silence.
  bool awaitingFollower = false;
  // Frames from the next one rendered to the current playback's natural end
  // (0: it ends with the next render, even one of no frames), or INT_MAX
  // when nothing plays. A sink that wakes seldom ends its block there, so
  // the end is announced at its time.
  int framesToEnd = 0;
};
enum RenderMode {
  kRenderThrough,    // renders; a pending cut is taken and said
  kRenderHoldAtCut,  // as kRenderThrough, but at a pending cut renders
                     // nothing: the sink starts its time afresh there
  kRenderLook,       // renders nothing and takes nothing (a cut stays
                     // pending), sends no event, calls no callback
};
// Receives each rendered block while the sequencer's lock is held, so a
// Stop that returns has had its silence reach every block written after it.
typedef void (*BlockSink)(const float* left, const float* right, int frames, void* context);
// Renders `frames` frames: sends the current playback's events at their
// exact frames, ends it when its last event's time is reached, then calls
// the end callbacks that are due (without holding any lock).
RenderState SeqRender(float* left, float* right, int frames, BlockSink sink = nullptr,
                      void* context = nullptr, RenderMode mode = kRenderThrough);

// ---- output.cpp: the table of sinks, and the clock thread each sink has
// A row of the table: SONREL_AUDIO's value, and what the output asks of
// the sink. Each sink is one file, with its state in one struct.
struct Sink {
  const char* setting;  // ending in ':', the rest of the value is its argument
  // Starts the sink (the synth is attached); false when it cannot, having
  // said why on standard error.
  bool (*open)(const char* argument);
  // The sink's clock thread, started once the open succeeded and stopped
  // before `close`: renders in real time, or stands in for a device.
  void (*clockLoop)();
  // Ends the sink; `drain`: what a device holds is heard out first.
  void (*close)(bool drain);
  // A Play or Stop: wakes a renderer of the sink's own (null: none).
  void (*nudge)();
  // Called by Play: a device that went away is tried again (null: none).
  // Never on a renderer thread.
  void (*revive)();
};
// Called by Play: an output that went away is tried again.
void OutputRevive();
// Called by Play and Stop once their change is made: a renderer that sleeps
// long between blocks wakes now, to start the song or deliver the end.
void OutputNudge();
// The open under way is the program's setup (OpenOutput's atSetup).
bool OutputOpensAtSetup();
// True on a thread that renders (a clock thread, a device's thread): it
// must not open, close or revive the output.
bool OnRendererThread();
void MarkRendererThread();
// For the clock loops: whether a Play or Stop came since the last look;
// sleeps until `until`, a Play or Stop, or the end of the sink (true at
// `until`); whether the clock still runs; the moment `frames` frames after
// `origin` have been heard, never before.
using SinkClock = std::chrono::steady_clock;
bool ClockTakeNudge();
bool ClockSleepUntil(SinkClock::time_point until);
bool ClockRunning();
SinkClock::time_point ClockAfter(SinkClock::time_point origin, uint64_t frames);

// ---- the sinks (one file each; their rows are in output.cpp's table)
// sink_system.cpp: the system's audio: our PulseAudio stream, else
// FluidSynth's ALSA driver, with a stand-in clock for either.
// sink_silent.cpp: heard by nobody, still in real time.
// wav_writer.cpp: a WAV file written in real time.

// ---- pulse_stream.cpp: our own PulseAudio playback stream
typedef RenderState (*PulseRender)(float* left, float* right, int frames, RenderMode mode);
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
