// The output sinks chosen by SONREL_AUDIO: the system's audio ("system":
// our own PulseAudio stream, else FluidSynth's ALSA driver), a silent
// real-time renderer ("none"), or a WAV file written in real time
// ("wav:PATH"). A clock thread renders in real time for "none" and "wav",
// and takes over silently for "system" when the output stops taking blocks
// (the audio went away, or the server does not answer yet), so songs still
// end on time; the next Play tries the PulseAudio stream again. No open or
// close waits on a server that does not answer: the window never freezes.
#include <alsa/asoundlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/linux/plat_sound.h"
#include "platform/linux/sound/song.h"
#include "platform/linux/sound/sound_internal.h"

namespace plat_sound {
namespace {

using Clock = std::chrono::steady_clock;

enum SinkKind { kSinkClosed, kSinkSystem, kSinkNone, kSinkWav };

constexpr int kClockBlock = 256;  // 5.8 ms: how soon a Stop reaches the file
// The silent sink's approach to a song's end: rendered apart from the
// burst before it, which is done by then (a second of frames takes tens of
// milliseconds).
constexpr int kEndApproach = kSampleRate / 10;
// Longer than any driver period: a driver that has not called for this long
// has stopped.
constexpr auto kDriverSilence = std::chrono::milliseconds(250);

std::mutex g_openLock;  // serialises OpenOutput and CloseOutput
SinkKind g_sink = kSinkClosed;
fluid_audio_driver_t* g_driver = nullptr;
bool g_pulse = false;  // the system sink is our PulseAudio stream
std::thread g_clockThread;
std::atomic<bool> g_clockRun{false};
std::atomic<int64_t> g_lastDriverCall{0};  // Clock ticks
// The moment in real time up to which the driver has rendered (Clock ticks):
// where a stand-in goes on from.
std::atomic<int64_t> g_driverRenderedUntil{0};

int64_t Now() { return Clock::now().time_since_epoch().count(); }

// The driver's own clock, kept by its thread alone.
Clock::time_point g_driverStart;
uint64_t g_driverFrames = 0;
// How far the driver may render ahead of real time: its buffer and more.
double g_mostAhead = 0.1;

// A sound device takes blocks at its own pace. An output that takes them
// faster (a null device, a broken driver) would end songs early: the
// callback then waits for real time. A driver that fell behind (the system
// was suspended) starts counting afresh.
void KeepDriverInRealTime(int frames) {
  const double kMostAhead = g_mostAhead;
  Clock::time_point now = Clock::now();
  if (g_driverFrames == 0) g_driverStart = now;
  g_driverFrames += uint64_t(frames);
  double ahead = double(g_driverFrames) / kSampleRate - std::chrono::duration<double>(now - g_driverStart).count();
  g_driverRenderedUntil.store(
      (g_driverStart + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(double(g_driverFrames) / kSampleRate)))
          .time_since_epoch()
          .count());
  if (ahead > kMostAhead) {
    std::this_thread::sleep_for(std::chrono::duration<double>(ahead - kMostAhead));
  } else if (ahead < -kMostAhead) {
    g_driverFrames = 0;
  }
}

thread_local bool t_onDriverThread = false;
thread_local bool t_onClockThread = false;

void PulseBlock(float* left, float* right, int frames, bool* cut) {
  t_onDriverThread = true;
  g_lastDriverCall.store(Now());
  SeqRender(left, right, frames, nullptr, nullptr, cut);
  // What the server held is dropped before this block: it is heard next.
  if (*cut) g_driverFrames = 0;
  KeepDriverInRealTime(frames);
}

// Our PulseAudio stream; false when there is no server to take it.
bool StartPulse(bool revived, std::string* why) {
  g_driverFrames = 0;
  if (!PulseStart(PulseBlock, revived, why)) return false;
  g_mostAhead = 0.1 + double(PulseLatencyFrames()) / kSampleRate;
  SeqSetBufferedFrames(PulseLatencyFrames());
  return true;
}

int DriverCallback(void*, int len, int nfx, float* fx[], int nout, float* out[]) {
  t_onDriverThread = true;
  g_lastDriverCall.store(Now());
  KeepDriverInRealTime(len);
  for (int i = 0; i < nfx; i++)
    if (fx[i]) memset(fx[i], 0, sizeof(float) * len);
  for (int i = 2; i < nout; i++)
    if (out[i]) memset(out[i], 0, sizeof(float) * len);
  if (nout >= 2) SeqRender(out[0], out[1], len, nullptr, nullptr);
  return FLUID_OK;
}

// Wakes the clock thread: a Play or Stop (g_nudged), or the end of the
// output (g_clockRun).
std::mutex g_wakeLock;
std::condition_variable g_wake;
bool g_nudged = false;

bool TakeNudge() {
  std::lock_guard<std::mutex> lock(g_wakeLock);
  bool nudged = g_nudged;
  g_nudged = false;
  return nudged;
}

// Sleeps until `until`, a nudge, or the end of the output; true at `until`.
bool SleepUntil(Clock::time_point until) {
  std::unique_lock<std::mutex> lock(g_wakeLock);
  return !g_wake.wait_until(lock, until, [] { return g_nudged || !g_clockRun.load(); });
}

// The moment `frames` frames after `origin` have been heard, never before.
Clock::time_point After(Clock::time_point origin, uint64_t frames) {
  return origin + std::chrono::nanoseconds((frames * 1000000000ull + kSampleRate - 1) / kSampleRate);
}

// The silent sink, heard by nobody, wakes seldom: up to a second of frames
// in one burst once their time has passed, since a thread that wakes a few
// hundred times a second pays for every wake in the synthesizer's own work
// (cold caches). A Play or Stop wakes it, and its time starts afresh there
// (the frames of the burst it came in, stale now, are dropped), so a song's
// first frame is never before its Play.
void SilentLoop() {
  float left[kClockBlock], right[kClockBlock];
  Clock::time_point origin = Clock::now();
  uint64_t rendered = 0;  // frames since origin
  while (g_clockRun.load()) {
    TakeNudge();
    if (!SeqRenderUnlessCut(left, right, 0)) {
      origin = Clock::now();
      rendered = 0;
      SeqRender(left, right, 0, nullptr, nullptr);  // the new song's first events
      continue;
    }
    // The end is announced once its block is rendered, and a burst takes a
    // while to render: the last bursts before a song's end are short ones,
    // the block that ends it a small one of its own.
    int toEnd = SeqFramesToEnd();
    int frames = toEnd > kEndApproach + kClockBlock ? std::min(kSampleRate, toEnd - kEndApproach)
                 : toEnd > kClockBlock              ? toEnd - kClockBlock
                                                    : toEnd;
    if (frames == 0) continue;  // a song that ends where it starts: the next render ends it
    if (!SleepUntil(After(origin, rendered + uint64_t(frames)))) continue;
    for (int done = 0; done < frames;) {
      int chunk = std::min(frames - done, kClockBlock);
      if (!SeqRenderUnlessCut(left, right, chunk)) break;
      done += chunk;
      rendered += uint64_t(chunk);
    }
  }
}

// The WAV file, and a stand-in for a driver that stopped, in small blocks
// (the file's timing, the driver's return), each once its time has passed.
// While the driver renders, this thread only looks, when the driver could
// first have gone silent.
void ClockLoop(SinkKind sink) {
  t_onClockThread = true;
  SeqWarmUp();
  if (sink == kSinkNone) return SilentLoop();
  float left[kClockBlock], right[kClockBlock];
  BlockSink blockSink = sink == kSinkWav ? WavWrite : nullptr;
  Clock::time_point origin = Clock::now();
  uint64_t rendered = 0;  // frames since origin
  bool standIn = sink != kSinkSystem;
  while (g_clockRun.load()) {
    TakeNudge();
    if (sink == kSinkSystem) {
      // A stream at rest renders nothing, and nothing needs rendering.
      if (PulseResting()) {
        standIn = false;
        SleepUntil(Clock::now() + kDriverSilence);
        continue;
      }
      Clock::time_point lastCall = Clock::time_point(Clock::duration(g_lastDriverCall.load()));
      if (Clock::now() - lastCall < kDriverSilence) {
        standIn = false;
        SleepUntil(lastCall + kDriverSilence);
        continue;
      }
      if (!standIn) {  // take over silently from the driver's last block on
        standIn = true;
        origin = Clock::time_point(Clock::duration(g_driverRenderedUntil.load()));
        rendered = 0;
      }
    }
    if (!SleepUntil(After(origin, rendered + kClockBlock))) continue;
    SeqRender(left, right, kClockBlock, blockSink, nullptr);
    rendered += kClockBlock;
  }
}

// ALSA's own complaints while devices are probed (no card, no such PCM):
// our message below says what matters.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// The system's audio: our PulseAudio stream (PipeWire serves it too), else
// FluidSynth's ALSA driver. False when neither opens. ALSA is tried only
// when PulseAudio refused at once: through a server that does not answer,
// ALSA's own PulseAudio plugin would wait half a minute.
bool OpenSystemOutput() {
  std::string why;
  g_pulse = StartPulse(false, &why);
  if (g_pulse) return true;
  // ALSA's small buffers are the driver's own (synth.cpp).
  g_mostAhead = 0.1;
  SeqSetBufferedFrames(0);
  fluid_settings_t* settings = SynthSettings();
  SynthQuietErrors(true);
  snd_lib_error_set_handler(QuietAlsa);
  if (fluid_settings_setstr(settings, "audio.driver", "alsa") == FLUID_OK)
    g_driver = new_fluid_audio_driver2(settings, DriverCallback, nullptr);
  snd_lib_error_set_handler(nullptr);
  SynthQuietErrors(false);
  if (!g_driver)
    fprintf(stderr, "sonrel: no audio output could be opened (PulseAudio: %s; ALSA neither). "
                    "To hear the songs, start the desktop's sound server, PipeWire or PulseAudio "
                    "(`pactl info` shows whether one runs), then press PLAY again; "
                    "SONREL_AUDIO=none or SONREL_AUDIO=wav:PATH plays without sound\n",
            why.c_str());
  return g_driver != nullptr;
}

void StopSystemOutput(bool drain) {
  if (g_pulse) PulseStop(drain);
  g_pulse = false;
  if (g_driver) delete_fluid_audio_driver(g_driver);
  g_driver = nullptr;
}

void StopClock() {
  {
    std::lock_guard<std::mutex> lock(g_wakeLock);
    g_clockRun.store(false);
  }
  g_wake.notify_all();
  if (!g_clockThread.joinable()) return;
  if (g_clockThread.get_id() == std::this_thread::get_id())
    g_clockThread.detach();
  else
    g_clockThread.join();
}

// A program may exit with the output open. The rendering threads must stop
// before the statics they use are destroyed; this handler, registered after
// those statics were made, runs first. End callbacks still due are not
// called: the process is going away.
void StopAtProcessExit() {
  std::unique_lock<std::mutex> lock(g_openLock, std::try_to_lock);
  if (!lock.owns_lock() || g_sink == kSinkClosed) return;
  if (!t_onDriverThread) StopSystemOutput(false);
  g_driver = nullptr;
  g_pulse = false;
  StopClock();
  SeqDetach();
  if (g_sink == kSinkWav) WavClose();
  g_sink = kSinkClosed;
}

}  // namespace

int OpenOutput() {
  std::lock_guard<std::mutex> lock(g_openLock);
  if (g_sink != kSinkClosed) return 0;
  const char* setting = getenv("SONREL_AUDIO");
  std::string audio = setting && *setting ? setting : "system";
  SinkKind sink;
  if (audio == "system") {
    sink = kSinkSystem;
  } else if (audio == "none") {
    sink = kSinkNone;
  } else if (audio.compare(0, 4, "wav:") == 0 && audio.size() > 4) {
    sink = kSinkWav;
  } else {
    fprintf(stderr, "sonrel: SONREL_AUDIO=%s is not understood (use system, none or wav:PATH)\n",
            audio.c_str());
    return 1;
  }

  fluid_synth_t* synth = SynthCreate();
  if (!synth) return 1;
  if (sink == kSinkWav && !WavOpen(audio.c_str() + 4)) {
    SynthDestroy();
    return 1;
  }
  SeqAttach(synth);
  if (sink == kSinkSystem) {
    g_lastDriverCall.store(Now());
    g_driverFrames = 0;
    g_driverRenderedUntil.store(Now());
    if (!OpenSystemOutput()) {
      SeqDetach();
      SynthDestroy();
      return 1;
    }
  }
  static bool exitHandlerSet = false;
  if (!exitHandlerSet) exitHandlerSet = atexit(StopAtProcessExit) == 0;
  g_sink = sink;
  g_clockRun.store(true);
  g_clockThread = std::thread(ClockLoop, sink);
  return 0;
}

void NameNowPlaying(const char* name) { PulseSetMediaName(name); }

void OutputNudge() {
  {
    std::lock_guard<std::mutex> lock(g_wakeLock);
    g_nudged = true;
  }
  g_wake.notify_all();
  PulseNudge();
}

void OutputRevive() {
  // Never from a renderer (an end callback that plays the next song): the
  // stream's own thread cannot restart itself, and Close may be waiting.
  if (t_onDriverThread || t_onClockThread) return;
  std::unique_lock<std::mutex> lock(g_openLock, std::try_to_lock);
  if (!lock.owns_lock() || g_sink != kSinkSystem || !g_pulse || !PulseFailed()) return;
  // Said by the stream once it plays again.
  std::string why;
  StartPulse(true, &why);
}

namespace {

std::thread g_warmThread;

void JoinWarmUp() {
  if (g_warmThread.joinable()) g_warmThread.join();
}

}  // namespace

void WarmUpInBackground() {
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return;
  // The environment is read here, on the caller's thread: a thread of ours
  // reading it could race a program's setenv.
  std::string soundfont = SynthFindSoundfont();
  if (soundfont.empty()) return;
  if (atexit(JoinWarmUp) != 0) return;
  g_warmThread = std::thread([soundfont] {
    std::lock_guard<std::mutex> lock(g_openLock);
    if (g_sink == kSinkClosed) SynthWarm(soundfont);
  });
}

void CloseOutput() {
  std::lock_guard<std::mutex> lock(g_openLock);
  if (g_sink == kSinkClosed) return;
  // After a natural end nothing the user asked for is cut: what the server
  // still holds of the song is heard. A Stop, or a song still playing, cuts.
  bool drain = SeqAwaitingFollower();
  SeqShutDown();  // the current song's callback comes while a renderer runs
  StopSystemOutput(drain);
  StopClock();
  SeqDetach();
  if (g_sink == kSinkWav) WavClose();
  SynthDestroy();
  g_sink = kSinkClosed;
}

}  // namespace plat_sound
