// The output: the sink SONREL_AUDIO chooses from the table below, the synth
// it plays, and the clock thread every sink has (it renders in real time
// for the silent and WAV sinks, and stands in for a device that stops
// taking blocks, so songs still end on time). Open, close and the exit
// handler are here, once for every sink; no open or close waits on a
// server that does not answer: the window never freezes.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "platform/linux/plat_sound.h"
#include "platform/linux/sound/sequencer.h"
#include "platform/linux/sound/sink.h"
#include "platform/linux/sound/synth.h"

namespace plat_sound {

// The sinks, one file each. A new sink is its file and its row here.
extern const Sink kSystemSink;  // sink_system.cpp
extern const Sink kSilentSink;  // sink_silent.cpp
extern const Sink kWavSink;     // wav_writer.cpp

namespace {

const Sink* const kSinks[] = {&kSystemSink, &kSilentSink, &kWavSink};

// The open output and its clock thread (its clock: sink_clock.cpp).
struct Output {
  std::mutex openLock;  // serialises OpenOutput and CloseOutput
  std::atomic<const Sink*> sink{nullptr};  // null while closed
  std::thread clockThread;
  bool exitHandlerSet = false;
  std::atomic<bool> warmStarted{false};
  std::thread warmThread;
};
Output g_output;

// The row for SONREL_AUDIO's value, and the argument it takes; null when
// none matches.
const Sink* FindSink(const std::string& audio, std::string* argument) {
  for (const Sink* sink : kSinks) {
    size_t length = strlen(sink->setting);
    bool takesArgument = length > 0 && sink->setting[length - 1] == ':';
    if (!takesArgument && audio == sink->setting) return sink;
    if (takesArgument && audio.size() > length && audio.compare(0, length, sink->setting) == 0) {
      *argument = audio.substr(length);
      return sink;
    }
  }
  return nullptr;
}

// "system, none or wav:PATH", from the table.
std::string SinkChoices() {
  std::string choices;
  size_t count = sizeof kSinks / sizeof kSinks[0];
  for (size_t i = 0; i < count; i++) {
    if (i > 0) choices += i + 1 == count ? " or " : ", ";
    choices += kSinks[i]->setting;
    if (choices.back() == ':') choices += "PATH";
  }
  return choices;
}

void ClockThread(const Sink* sink) {
  MarkRendererThread();
  SeqWarmUp();
  sink->clockLoop();
}

void StopClock() {
  ClockStop();
  if (!g_output.clockThread.joinable()) return;
  if (g_output.clockThread.get_id() == std::this_thread::get_id())
    g_output.clockThread.detach();
  else
    g_output.clockThread.join();
}

// The one way the output closes, for CloseOutput and the exit handler. After
// a natural end nothing the user asked for is cut: what the device still
// holds of the song is heard. A Stop, or a song still playing, cuts.
void CloseLocked() {
  if (!g_output.sink) return;
  bool drain = SeqShutDown();  // the current song's callback comes while a renderer runs
  StopClock();
  g_output.sink.load()->close(drain);
  SeqDetach();
  SynthDestroy();
  g_output.sink = nullptr;
}

// A program may exit with the output open. The rendering threads must stop
// before the statics they use are destroyed; this handler, registered after
// those statics were made, runs first. Skipped when an open or close is
// under way (an end callback that exits while the output closes).
void CloseAtProcessExit() {
  std::unique_lock<std::mutex> lock(g_output.openLock, std::try_to_lock);
  if (lock.owns_lock()) CloseLocked();
}

void JoinWarmUp() {
  if (g_output.warmThread.joinable()) g_output.warmThread.join();
}

// Handed to the sequencer: Play and Stop, once their change is made, wake
// a renderer that sleeps long between blocks, to start the song or deliver
// the end.
void OutputNudge() {
  ClockNudge();
  // Play and Stop come with the output open, or in a test with none.
  const Sink* sink = g_output.sink.load();
  if (sink && sink->nudge) sink->nudge();
}

// Handed to the sequencer: Play tries an output that went away again.
void OutputRevive() {
  // Never from a renderer (an end callback that plays the next song): the
  // stream's own thread cannot restart itself, and Close may be waiting.
  if (OnRendererThread()) return;
  std::unique_lock<std::mutex> lock(g_output.openLock, std::try_to_lock);
  if (!lock.owns_lock()) return;
  const Sink* sink = g_output.sink.load();
  if (sink && sink->revive) sink->revive();
}

}  // namespace

int OpenOutput(bool atSetup) {
  std::lock_guard<std::mutex> lock(g_output.openLock);
  if (g_output.sink) return 0;
  const char* setting = getenv("SONREL_AUDIO");
  std::string audio = setting && *setting ? setting : "system";
  std::string argument;
  const Sink* sink = FindSink(audio, &argument);
  if (!sink) {
    fprintf(stderr, "sonrel: SONREL_AUDIO=%s is not understood (use %s)\n", audio.c_str(),
            SinkChoices().c_str());
    return 1;
  }
  fluid_synth_t* synth = SynthCreate();
  if (!synth) return 1;
  SeqAttach(synth, SeqOutputCalls{OutputNudge, OutputRevive});
  // Set first: a Play or Stop while the sink opens wakes its renderer.
  g_output.sink = sink;
  if (!sink->open(argument.c_str(), atSetup)) {
    g_output.sink = nullptr;
    SeqDetach();
    SynthDestroy();
    return 1;
  }
  if (!g_output.exitHandlerSet) g_output.exitHandlerSet = atexit(CloseAtProcessExit) == 0;
  ClockStart();
  g_output.clockThread = std::thread(ClockThread, sink);
  return 0;
}

// To the open sink's row; with none open, to every row that shows a name,
// each keeping it for its next open (the next stream opens named).
void NameNowPlaying(const char* name) {
  const Sink* open = g_output.sink.load();
  for (const Sink* sink : kSinks)
    if ((!open || sink == open) && sink->nameNowPlaying) sink->nameNowPlaying(name);
}

void WarmUpInBackground() {
  if (g_output.warmStarted.exchange(true)) return;
  // The environment is read here, on the caller's thread: a thread of ours
  // reading it could race a program's setenv.
  std::string soundfont = SynthFindSoundfont();
  if (soundfont.empty()) return;
  if (atexit(JoinWarmUp) != 0) return;
  g_output.warmThread = std::thread([soundfont] {
    std::lock_guard<std::mutex> lock(g_output.openLock);
    if (!g_output.sink) SynthWarm(soundfont);
  });
}

void CloseOutput() {
  std::lock_guard<std::mutex> lock(g_output.openLock);
  CloseLocked();
}

}  // namespace plat_sound
