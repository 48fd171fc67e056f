// The sink row, and the clock every sink's thread runs on (sink_clock.cpp).
// A sink is one file with its state in one struct; it may call the
// sequencer's render (sequencer.h), the clock below, the synthesizer's
// settings (synth.h) and, for the system's audio, the PulseAudio stream
// (pulse_stream.h); never the output, which calls it through its row. The
// clock calls nothing of the part.
#pragma once

#include <stdint.h>

#include <chrono>

namespace plat_sound {

// A row of the output's table: SONREL_AUDIO's value, and what the output
// asks of the sink.
struct Sink {
  const char* setting;  // ending in ':', the rest of the value is its argument
  // Starts the sink (the synth is attached); false when it cannot, having
  // said why on standard error. `atSetup`: the open is the program's setup
  // (OpenOutput's atSetup), which the message tells the user.
  bool (*open)(const char* argument, bool atSetup);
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
  // The song about to play, by name (UTF-8), for a sink that shows it (null:
  // none); kept for the sink's next open while none is open.
  void (*nameNowPlaying)(const char* name);
};

// ---- the clock (sink_clock.cpp)
// True on a thread that renders (a clock thread, a device's thread): it
// must not open, close or revive the output.
bool OnRendererThread();
void MarkRendererThread();
// For the output: the clock runs from ClockStart until ClockStop (which
// wakes every sleeper); ClockNudge tells the clock loops a Play or Stop came.
void ClockStart();
void ClockStop();
void ClockNudge();
// For the clock loops: whether a Play or Stop came since the last look;
// sleeps until `until`, a Play or Stop, or the end of the sink (true at
// `until`); whether the clock still runs; the moment `frames` frames after
// `origin` have been heard, never before.
using SinkClock = std::chrono::steady_clock;
bool ClockTakeNudge();
bool ClockSleepUntil(SinkClock::time_point until);
bool ClockRunning();
SinkClock::time_point ClockAfter(SinkClock::time_point origin, uint64_t frames);

}  // namespace plat_sound
