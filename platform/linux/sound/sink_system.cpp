// The system's audio (SONREL_AUDIO=system, the default): our PulseAudio
// stream (pulse_stream.cpp; PipeWire serves it too), else FluidSynth's ALSA
// driver. The clock thread stands in, silently, for whichever of them stops
// taking blocks (the audio went away, or the server does not answer yet), so
// songs still end on time; the next Play tries the PulseAudio stream again.
#include <alsa/asoundlib.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/linux/sound/pulse_stream.h"
#include "platform/linux/sound/sequencer.h"
#include "platform/linux/sound/sink.h"
#include "platform/linux/sound/song.h"
#include "platform/linux/sound/synth.h"

namespace plat_sound {
namespace {

using Clock = SinkClock;

constexpr int kClockBlock = 256;
// Longer than any driver period: a driver that has not called for this long
// has stopped.
constexpr auto kDriverSilence = std::chrono::milliseconds(250);

int64_t Now() { return Clock::now().time_since_epoch().count(); }

struct SystemSink {
  fluid_audio_driver_t* driver = nullptr;  // FluidSynth's ALSA driver
  bool pulse = false;                      // else our PulseAudio stream
  std::atomic<int64_t> lastDriverCall{0};  // Clock ticks
  // The moment in real time up to which the driver has rendered (Clock
  // ticks): where a stand-in goes on from.
  std::atomic<int64_t> driverRenderedUntil{0};
  // The driver's own clock, kept by its thread alone.
  Clock::time_point driverStart;
  uint64_t driverFrames = 0;
  // How far the driver may render ahead of real time: its buffer and more.
  double mostAhead = 0.1;
};
SystemSink g_system;
thread_local bool t_onDriverThread = false;

void MarkDriverThread() {
  t_onDriverThread = true;
  MarkRendererThread();
}

// A sound device takes blocks at its own pace. An output that takes them
// faster (a null device, a broken driver) would end songs early: the
// callback then waits for real time. A driver that fell behind (the system
// was suspended) starts counting afresh.
void KeepDriverInRealTime(int frames) {
  const double kMostAhead = g_system.mostAhead;
  Clock::time_point now = Clock::now();
  if (g_system.driverFrames == 0) g_system.driverStart = now;
  g_system.driverFrames += uint64_t(frames);
  double ahead = double(g_system.driverFrames) / kSampleRate -
                 std::chrono::duration<double>(now - g_system.driverStart).count();
  g_system.driverRenderedUntil.store(
      (g_system.driverStart + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                  double(g_system.driverFrames) / kSampleRate)))
          .time_since_epoch()
          .count());
  if (ahead > kMostAhead) {
    std::this_thread::sleep_for(std::chrono::duration<double>(ahead - kMostAhead));
  } else if (ahead < -kMostAhead) {
    g_system.driverFrames = 0;
  }
}

RenderState PulseBlock(float* left, float* right, int frames, RenderMode mode) {
  if (mode == kRenderLook) return SeqRender(left, right, frames, nullptr, nullptr, mode);
  MarkDriverThread();
  g_system.lastDriverCall.store(Now());
  RenderState state = SeqRender(left, right, frames, nullptr, nullptr, mode);
  // What the server held is dropped before this block: it is heard next.
  if (state.cut) g_system.driverFrames = 0;
  KeepDriverInRealTime(frames);
  return state;
}

// Our PulseAudio stream; false when there is no server to take it.
bool StartPulse(bool revived, std::string* why) {
  g_system.driverFrames = 0;
  if (!PulseStart(PulseBlock, revived, why)) return false;
  g_system.mostAhead = 0.1 + double(PulseLatencyFrames()) / kSampleRate;
  SeqSetBufferedFrames(PulseLatencyFrames());
  return true;
}

int DriverCallback(void*, int len, int nfx, float* fx[], int nout, float* out[]) {
  MarkDriverThread();
  g_system.lastDriverCall.store(Now());
  KeepDriverInRealTime(len);
  for (int i = 0; i < nfx; i++)
    if (fx[i]) memset(fx[i], 0, sizeof(float) * len);
  for (int i = 2; i < nout; i++)
    if (out[i]) memset(out[i], 0, sizeof(float) * len);
  if (nout >= 2) SeqRender(out[0], out[1], len);
  return FLUID_OK;
}

// ALSA's own complaints while devices are probed (no card, no such PCM):
// our message below says what matters.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// FluidSynth's ALSA driver, with its small buffers (synth.cpp).
bool StartAlsa() {
  g_system.mostAhead = 0.1;
  SeqSetBufferedFrames(0);
  fluid_settings_t* settings = SynthSettings();
  SynthQuietErrors(true);
  snd_lib_error_set_handler(QuietAlsa);
  if (fluid_settings_setstr(settings, "audio.driver", "alsa") == FLUID_OK)
    g_system.driver = new_fluid_audio_driver2(settings, DriverCallback, nullptr);
  snd_lib_error_set_handler(nullptr);
  SynthQuietErrors(false);
  return g_system.driver != nullptr;
}

// ALSA is tried only when PulseAudio refused at once: through a server that
// does not answer, ALSA's own PulseAudio plugin would wait half a minute.
bool SystemOpen(const char*, bool atSetup) {
  g_system.lastDriverCall.store(Now());
  g_system.driverFrames = 0;
  g_system.driverRenderedUntil.store(Now());
  std::string why;
  g_system.pulse = StartPulse(false, &why);
  if (g_system.pulse || StartAlsa()) return true;
  // A program that opens the output at its setup closes without it.
  fprintf(stderr, "sonrel: no audio output could be opened (PulseAudio: %s; ALSA neither). "
                  "To hear the songs, start the desktop's sound server, PipeWire or PulseAudio "
                  "(`pactl info` shows whether one runs), then %s; "
                  "SONREL_AUDIO=none or SONREL_AUDIO=wav:PATH plays without sound\n",
          why.c_str(), atSetup ? "start the program again" : "press PLAY again");
  return false;
}

// The stand-in, in small blocks each once its time has passed (the
// driver's return). While the driver renders, this thread only looks, when
// the driver could first have gone silent.
void StandInLoop() {
  float left[kClockBlock], right[kClockBlock];
  Clock::time_point origin = Clock::now();
  uint64_t rendered = 0;  // frames since origin
  bool standIn = false;
  while (ClockRunning()) {
    ClockTakeNudge();
    // A stream at rest renders nothing, and nothing needs rendering.
    if (g_system.pulse && PulseResting()) {
      standIn = false;
      ClockSleepUntil(Clock::now() + kDriverSilence);
      continue;
    }
    Clock::time_point lastCall = Clock::time_point(Clock::duration(g_system.lastDriverCall.load()));
    if (Clock::now() - lastCall < kDriverSilence) {
      standIn = false;
      ClockSleepUntil(lastCall + kDriverSilence);
      continue;
    }
    if (!standIn) {  // take over silently from the driver's last block on
      standIn = true;
      origin = Clock::time_point(Clock::duration(g_system.driverRenderedUntil.load()));
      rendered = 0;
    }
    if (!ClockSleepUntil(ClockAfter(origin, rendered + kClockBlock))) continue;
    SeqRender(left, right, kClockBlock);
    rendered += kClockBlock;
  }
}

// From a driver's own thread (a program that exits there) neither can be
// stopped: they are left to the process's end.
void SystemClose(bool drain) {
  if (!t_onDriverThread) {
    if (g_system.pulse) PulseStop(drain);
    if (g_system.driver) delete_fluid_audio_driver(g_system.driver);
  }
  g_system.pulse = false;
  g_system.driver = nullptr;
}

void SystemNudge() { PulseNudge(); }

void SystemRevive() {
  if (!g_system.pulse || !PulseFailed()) return;
  // Said by the stream once it plays again.
  std::string why;
  StartPulse(true, &why);
}

}  // namespace

extern const Sink kSystemSink = {"system",    SystemOpen,   StandInLoop,      SystemClose,
                                 SystemNudge, SystemRevive, PulseSetMediaName};

}  // namespace plat_sound
