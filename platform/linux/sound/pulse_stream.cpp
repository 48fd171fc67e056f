// Our own PulseAudio playback stream (PipeWire's PulseAudio service serves
// it too). A music player is no instrument: a few milliseconds between PLAY
// and the first note nobody hears, a stutter while the machine is busy
// everybody does. So the server holds a long buffer (kBufferMs), filled in
// small blocks, which rides out the scheduling delays of a loaded machine
// without any privilege; PLAY and STOP still act at once, since a block that
// the sequencer marks as a cut first drops what the server holds (flush).
#include <pthread.h>
#include <pulse/error.h>
#include <pulse/rtclock.h>
#include <pulse/thread-mainloop.h>
#include <pulse/context.h>
#include <pulse/stream.h>
#include <pulse/timeval.h>
#include <sched.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/linux/sound/song.h"
#include "platform/linux/sound/sound_internal.h"

namespace plat_sound {
namespace {

constexpr int kBufferMs = 200;   // what the server holds: the slack against a busy machine
constexpr int kBlockFrames = 256;  // 5.8 ms: how finely the buffer is topped up
// The server's own part (its sink's latency), small: what a flush cannot
// take back. The long buffer is the stream's, which a flush empties.
constexpr int kRequestFrames = 1024;
constexpr int kConnectSeconds = 3;  // a server that does not answer by then is not used
// After a song's natural end the next song's Play comes within a few
// milliseconds (the player's end message); while more than half the buffer
// is filled, the next block waits up to this long for it, so that the gap
// is the player's own and not whole server requests of silence.
constexpr auto kFollowerWait = std::chrono::milliseconds(20);

pa_threaded_mainloop* g_loop = nullptr;
pa_context* g_context = nullptr;
pa_stream* g_stream = nullptr;
std::thread g_thread;
std::atomic<bool> g_run{false};
std::atomic<bool> g_failed{false};
bool g_timedOut = false;  // under the mainloop's lock
PulseRender g_render = nullptr;
int g_latencyFrames = 0;

void Signal(pa_context*, void*) { pa_threaded_mainloop_signal(g_loop, 0); }
void SignalStream(pa_stream*, void*) { pa_threaded_mainloop_signal(g_loop, 0); }
void SignalWritable(pa_stream*, size_t, void*) { pa_threaded_mainloop_signal(g_loop, 0); }
void TimedOut(pa_mainloop_api*, pa_time_event*, const struct timeval*, void*) {
  g_timedOut = true;
  pa_threaded_mainloop_signal(g_loop, 0);
}

// Real-time where the system grants it (a user's rtprio limit, or the
// privilege), else a raised priority where granted, else as it is: the
// buffer alone must do then.
void RaisePriority() {
  sched_param param{};
  param.sched_priority = 3;  // below the sound server's own threads
  if (pthread_setschedparam(pthread_self(), SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0) return;
  setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), -11);
}

const char* ContextError() { return pa_strerror(pa_context_errno(g_context)); }

void Report(const char* what) {
  fprintf(stderr, "sonrel: the sound output went away (PulseAudio: %s); songs go on without sound, "
                  "the next PLAY tries the output again\n", what);
}

// Fills the server's buffer block by block as it makes room, until told to
// stop or the stream fails.
void RenderLoop() {
  RaisePriority();
  float left[kBlockFrames], right[kBlockFrames], both[2 * kBlockFrames];
  const size_t blockBytes = sizeof both;
  std::string failure;
  const size_t halfBuffer = size_t(g_latencyFrames) * sizeof both / kBlockFrames / 2;
  bool waiting = false;
  std::chrono::steady_clock::time_point waitedFrom;
  pa_threaded_mainloop_lock(g_loop);
  while (g_run.load()) {
    if (pa_context_get_state(g_context) != PA_CONTEXT_READY ||
        pa_stream_get_state(g_stream) != PA_STREAM_READY) {
      failure = pa_context_get_state(g_context) == PA_CONTEXT_READY ? "the stream was ended"
                                                                   : ContextError();
      break;
    }
    size_t room = pa_stream_writable_size(g_stream);
    if (room == size_t(-1)) {
      failure = ContextError();
      break;
    }
    if (room < blockBytes) {
      pa_threaded_mainloop_wait(g_loop);
      continue;
    }
    pa_threaded_mainloop_unlock(g_loop);
    // One wait for each end, and only while the buffer is well filled.
    if (!SeqAwaitingFollower()) {
      waiting = false;
    } else if (room < halfBuffer) {
      auto now = std::chrono::steady_clock::now();
      if (!waiting) {
        waiting = true;
        waitedFrom = now;
      }
      if (now - waitedFrom < kFollowerWait) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        pa_threaded_mainloop_lock(g_loop);
        continue;
      }
    }
    bool cut = false;
    g_render(left, right, kBlockFrames, &cut);
    for (int i = 0; i < kBlockFrames; i++) {
      both[2 * i] = left[i];
      both[2 * i + 1] = right[i];
    }
    pa_threaded_mainloop_lock(g_loop);
    if (!g_run.load()) break;
    if (cut) {
      pa_operation* flush = pa_stream_flush(g_stream, nullptr, nullptr);
      if (flush) pa_operation_unref(flush);
    }
    if (pa_stream_write(g_stream, both, blockBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
      failure = ContextError();
      break;
    }
  }
  pa_threaded_mainloop_unlock(g_loop);
  if (!failure.empty()) {
    g_failed.store(true);
    Report(failure.c_str());
  }
}

// Waits, with the lock held, until `ready` or `failed` holds or the
// connection time is up; false unless ready.
template <typename Ready, typename Failed>
bool WaitFor(Ready ready, Failed failed) {
  g_timedOut = false;
  pa_time_event* timer = pa_context_rttime_new(
      g_context, pa_rtclock_now() + pa_usec_t(kConnectSeconds) * PA_USEC_PER_SEC, TimedOut, nullptr);
  while (!ready() && !failed() && !g_timedOut) pa_threaded_mainloop_wait(g_loop);
  if (timer) pa_threaded_mainloop_get_api(g_loop)->time_free(timer);
  return ready();
}

void FreeAll() {
  if (g_loop) pa_threaded_mainloop_stop(g_loop);
  if (g_stream) pa_stream_unref(g_stream);
  g_stream = nullptr;
  if (g_context) {
    pa_context_disconnect(g_context);
    pa_context_unref(g_context);
  }
  g_context = nullptr;
  if (g_loop) pa_threaded_mainloop_free(g_loop);
  g_loop = nullptr;
}

}  // namespace

bool PulseStart(PulseRender render, std::string* why) {
  PulseStop();
  g_render = render;
  g_failed.store(false);
  g_loop = pa_threaded_mainloop_new();
  if (!g_loop) {
    *why = "no main loop";
    return false;
  }
  g_context = pa_context_new(pa_threaded_mainloop_get_api(g_loop), "Sonrel");
  if (!g_context) {
    *why = "no context";
    FreeAll();
    return false;
  }
  pa_context_set_state_callback(g_context, Signal, nullptr);
  pa_threaded_mainloop_lock(g_loop);
  bool ok = pa_context_connect(g_context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) >= 0 &&
            pa_threaded_mainloop_start(g_loop) >= 0;
  if (ok) {
    ok = WaitFor([] { return pa_context_get_state(g_context) == PA_CONTEXT_READY; },
                 [] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(g_context)); });
  }
  pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, uint32_t(kSampleRate), 2};
  if (!ok) {
    *why = g_timedOut ? "the server did not answer" : ContextError();
  } else {
    g_stream = pa_stream_new(g_context, "Music", &spec, nullptr);
    if (!g_stream) {
      ok = false;
      *why = ContextError();
    }
  }
  if (ok) {
    pa_stream_set_state_callback(g_stream, SignalStream, nullptr);
    pa_stream_set_write_callback(g_stream, SignalWritable, nullptr);
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(pa_usec_to_bytes(pa_usec_t(kBufferMs) * 1000, &spec));
    attr.prebuf = uint32_t(-1);  // after a flush, play once the buffer is full again
    attr.minreq = uint32_t(kRequestFrames * pa_frame_size(&spec));
    attr.fragsize = uint32_t(-1);
    ok = pa_stream_connect_playback(g_stream, nullptr, &attr,
                                    pa_stream_flags_t(PA_STREAM_EARLY_REQUESTS |
                                                      PA_STREAM_AUTO_TIMING_UPDATE),
                                    nullptr, nullptr) >= 0 &&
         WaitFor([] { return pa_stream_get_state(g_stream) == PA_STREAM_READY; },
                 [] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(g_stream)); });
    if (!ok) *why = g_timedOut ? "the server did not answer" : ContextError();
  }
  if (ok) {
    const pa_buffer_attr* got = pa_stream_get_buffer_attr(g_stream);
    g_latencyFrames = got ? int(got->tlength / pa_frame_size(&spec)) : 0;
    g_latencyFrames += kRequestFrames;  // the sink's part
  }
  pa_threaded_mainloop_unlock(g_loop);
  if (!ok) {
    FreeAll();
    return false;
  }
  g_run.store(true);
  g_thread = std::thread(RenderLoop);
  return true;
}

bool PulseFailed() { return !g_loop || g_failed.load(); }

int PulseLatencyFrames() { return g_latencyFrames; }

void PulseStop() {
  if (!g_loop) return;
  g_run.store(false);
  pa_threaded_mainloop_lock(g_loop);
  pa_threaded_mainloop_signal(g_loop, 0);
  pa_threaded_mainloop_unlock(g_loop);
  if (g_thread.joinable()) {
    if (g_thread.get_id() == std::this_thread::get_id())
      g_thread.detach();
    else
      g_thread.join();
  }
  FreeAll();
}

}  // namespace plat_sound
