// The sequencer (sequencer.cpp): one playback at a time, its events sent to
// the synthesizer from inside the rendering of each block, and the renderer
// it offers the sinks. Calls the synthesizer and the event log; the output
// above it is reached only through the functions handed to SeqAttach.
#pragma once

#include <fluidsynth.h>
#include <stdint.h>

namespace plat_sound {

// What the output lends the sequencer while it is attached.
struct SeqOutputCalls {
  // Called by Play and Stop once their change is made: a renderer that
  // sleeps long between blocks wakes now, to start the song or deliver the
  // end (null: none).
  void (*wake)() = nullptr;
  // Called by Play first: an output that went away is tried again (null:
  // none).
  void (*revive)() = nullptr;
};

// Hands the synth to the sequencer (Play starts working), with the output's
// calls (none for a test or benchmark that renders by itself). SeqDetach
// takes the synth away; the calls stay, for a Play or Stop after the close.
void SeqAttach(fluid_synth_t* synth, SeqOutputCalls output = SeqOutputCalls());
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

}  // namespace plat_sound
