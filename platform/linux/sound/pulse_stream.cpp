// Our own PulseAudio playback stream (PipeWire's PulseAudio service serves
// it too). A music player is no instrument: a few milliseconds between PLAY
// and the first note nobody hears, a stutter while the machine is busy
// everybody does. So the server holds a long buffer (kBufferMs), which
// rides out the scheduling delays of a loaded machine without any
// privilege, topped up in bursts of a tenth of a second or more, one write
// each, since every wake of a renderer costs it in the synthesizer's own
// work; PLAY and STOP still act at once, since they wake the renderer and a
// block that the sequencer marks as a cut first drops what the server holds
// (flush).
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

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "platform/linux/sound/song.h"
#include "platform/linux/sound/sound_internal.h"

namespace plat_sound {
namespace {

constexpr int kBufferMs = 300;  // what the server holds: the slack against a busy machine
constexpr int kBlockFrames = 256;  // what the sequencer renders at a time
// The renderer wakes once this much of the buffer has been played (93 ms),
// so the buffer holds between 200 and 300 ms.
constexpr int kBurstFrames = 4096;
// After a flush the server plays once this much is in again; the first
// write after a cut is this long, so the sound starts while the rest of the
// buffer is still being rendered.
constexpr int kStartFrames = 8192;
// The server's own part (its sink's latency, which is this with early
// requests), small: what a flush cannot take back.
constexpr int kRequestFrames = 1024;
constexpr int kConnectSeconds = 3;  // a server that does not answer by then is not used
// After a song's natural end the next song's Play comes within a few
// milliseconds (the player's end message); while more than half the buffer
// is filled, the next block waits up to this long for it, so that the gap
// is the player's own and not whole server requests of silence.
constexpr pa_usec_t kFollowerWaitUsec = 20 * PA_USEC_PER_MSEC;

pa_threaded_mainloop* g_loop = nullptr;
pa_context* g_context = nullptr;
pa_stream* g_stream = nullptr;
std::thread g_thread;
std::atomic<bool> g_run{false};
std::atomic<bool> g_failed{false};
bool g_timedOut = false;  // under the mainloop's lock
PulseRender g_render = nullptr;
int g_latencyFrames = 0;
// Under the mainloop's lock: a Play or Stop came (PulseNudge), the wait for
// the song after a natural end is over.
bool g_nudged = false;
bool g_followerTimeUp = false;
// The loop PulseNudge may signal, cleared before the loop goes away.
std::mutex g_nudgeLock;
pa_threaded_mainloop* g_nudgeLoop = nullptr;

void Signal(pa_context*, void*) { pa_threaded_mainloop_signal(g_loop, 0); }
void SignalStream(pa_stream*, void*) { pa_threaded_mainloop_signal(g_loop, 0); }
// The server asks for more each time a little has been played; the renderer
// is woken once there is room for a burst.
void SignalWritable(pa_stream*, size_t room, void*) {
  if (room >= kBurstFrames * 2 * sizeof(float)) pa_threaded_mainloop_signal(g_loop, 0);
}
void TimedOut(pa_mainloop_api*, pa_time_event*, const struct timeval*, void*) {
  g_timedOut = true;
  pa_threaded_mainloop_signal(g_loop, 0);
}
void FollowerTimeUp(pa_mainloop_api*, pa_time_event*, const struct timeval*, void*) {
  g_followerTimeUp = true;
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

// Fills the server's buffer in bursts as it makes room, until told to stop
// or the stream fails.
void RenderLoop() {
  RaisePriority();
  constexpr size_t kFrameBytes = 2 * sizeof(float);
  static float left[kBlockFrames], right[kBlockFrames], both[2 * kBurstFrames + 2 * kStartFrames];
  constexpr int kMostFrames = kBurstFrames + kStartFrames;
  std::string failure;
  const size_t halfBuffer = size_t(g_latencyFrames) * kFrameBytes / 2;
  pa_time_event* followerTimer = nullptr;
  bool waited = false;  // for the song after this end
  const pa_mainloop_api* api = pa_threaded_mainloop_get_api(g_loop);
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
    bool nudged = g_nudged;
    g_nudged = false;
    // A Play or Stop is heard at once: the flush makes the room.
    bool cutting = nudged && SeqCutPending();
    if (!cutting && room < kBurstFrames * kFrameBytes) {
      pa_threaded_mainloop_wait(g_loop);
      continue;
    }
    // One wait for each end, and only while the buffer is well filled.
    if (!SeqAwaitingFollower()) {
      waited = false;
    } else if (!cutting && !waited && room < halfBuffer) {
      if (!followerTimer) {
        g_followerTimeUp = false;
        followerTimer = pa_context_rttime_new(g_context, pa_rtclock_now() + kFollowerWaitUsec,
                                              FollowerTimeUp, nullptr);
      }
      if (followerTimer && !g_followerTimeUp && !nudged) {
        pa_threaded_mainloop_wait(g_loop);
        continue;
      }
      waited = true;
    }
    if (followerTimer) {
      api->time_free(followerTimer);
      followerTimer = nullptr;
    }
    pa_threaded_mainloop_unlock(g_loop);
    // The blocks of a burst go out in one write; a cut within it drops the
    // blocks before it (the server would drop them anyway).
    int most = cutting ? kStartFrames : std::min(int(room / kFrameBytes), kMostFrames);
    int frames = 0;
    bool flush = false;
    bool awaiting = SeqAwaitingFollower();
    while (frames + kBlockFrames <= most || frames == 0) {
      bool cut = false;
      g_render(left, right, kBlockFrames, &cut);
      if (cut) {
        flush = true;
        frames = 0;
        most = kStartFrames;
      }
      for (int i = 0; i < kBlockFrames; i++) {
        both[2 * (frames + i)] = left[i];
        both[2 * (frames + i) + 1] = right[i];
      }
      frames += kBlockFrames;
      // A song ended in this block: the next one comes right after it.
      bool ended = SeqAwaitingFollower();
      if (ended && !awaiting) break;
      awaiting = ended;
    }
    pa_threaded_mainloop_lock(g_loop);
    if (!g_run.load()) break;
    if (flush) {
      pa_operation* op = pa_stream_flush(g_stream, nullptr, nullptr);
      if (op) pa_operation_unref(op);
    }
    if (pa_stream_write(g_stream, both, size_t(frames) * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
      failure = ContextError();
      break;
    }
  }
  if (followerTimer) api->time_free(followerTimer);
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
    attr.prebuf = uint32_t(kStartFrames * pa_frame_size(&spec));
    attr.minreq = uint32_t(kRequestFrames * pa_frame_size(&spec));
    attr.fragsize = uint32_t(-1);
    ok = pa_stream_connect_playback(g_stream, nullptr, &attr,
                                    PA_STREAM_EARLY_REQUESTS,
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
  std::lock_guard<std::mutex> guard(g_nudgeLock);
  g_nudgeLoop = g_loop;
  return true;
}

void PulseNudge() {
  std::lock_guard<std::mutex> guard(g_nudgeLock);
  if (!g_nudgeLoop) return;
  pa_threaded_mainloop_lock(g_nudgeLoop);
  g_nudged = true;
  pa_threaded_mainloop_signal(g_nudgeLoop, 0);
  pa_threaded_mainloop_unlock(g_nudgeLoop);
}

bool PulseFailed() { return !g_loop || g_failed.load(); }

int PulseLatencyFrames() { return g_latencyFrames; }

void PulseStop() {
  if (!g_loop) return;
  {
    std::lock_guard<std::mutex> guard(g_nudgeLock);
    g_nudgeLoop = nullptr;
  }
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
