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
//
// The stream rests (corked, nothing rendered) once nothing has played for
// two seconds, so that the server may suspend its sink and the card or
// headset sleeps; a Play wakes it. The connection is made on the stream's own thread: the
// caller waits for it a moment only, so a server that does not answer never
// holds the window; the output's stand-in clock plays on meanwhile.
#include <errno.h>
#include <pthread.h>
#include <pulse/error.h>
#include <pulse/proplist.h>
#include <pulse/rtclock.h>
#include <pulse/thread-mainloop.h>
#include <pulse/context.h>
#include <pulse/stream.h>
#include <pulse/timeval.h>
#include <pulse/utf8.h>
#include <sched.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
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
// The whole connection, on the stream's thread: a server that has not
// answered by then is given up until the next PLAY.
constexpr int kConnectSeconds = 3;
// What the opener waits for the connection (a local server answers or
// refuses in a few milliseconds), within the window's 100 ms; beyond it the
// connection goes on without the caller.
constexpr auto kOpenWait = std::chrono::milliseconds(80);
// A server that takes nothing for this long while the stream plays has
// stopped answering (it asks for more every 93 ms).
constexpr pa_usec_t kNoAnswerUsec = 2 * PA_USEC_PER_SEC;
// Nothing has played for this long (the last song's release tails have died
// away and been heard, and a PLAY right after a STOP is not kept waiting
// for the sink to wake): the stream rests.
constexpr int kRestAfterFrames = 2 * kSampleRate;
// After a natural end the close lets the server play out what it holds,
// bounded by that and a margin.
constexpr pa_usec_t kDrainUsec = (kBufferMs + 150) * PA_USEC_PER_MSEC;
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
// True while the stream rests by choice: the output's stand-in must not
// take its silence for a server that went away.
std::atomic<bool> g_resting{false};
std::atomic<int> g_latencyFrames{0};
bool g_timedOut = false;  // under the mainloop's lock
bool g_corked = false;    // under the mainloop's lock
bool g_drained = false;   // under the mainloop's lock
PulseRender g_render = nullptr;
// Under the mainloop's lock: a Play or Stop came (PulseNudge), the wait for
// the song after a natural end is over.
bool g_nudged = false;
bool g_followerTimeUp = false;
bool g_watchdogFired = false;
// The loop PulseNudge may signal, cleared before the loop goes away.
std::mutex g_nudgeLock;
pa_threaded_mainloop* g_nudgeLoop = nullptr;
// The current song's name for the mixer.
std::mutex g_nameLock;
std::string g_mediaName;

// How the connection went, told by the stream's thread to the opener while
// it still waits; once it has stopped waiting the thread speaks for itself.
enum Phase { kConnecting, kConnected, kGaveUp };
std::mutex g_phaseLock;
std::condition_variable g_phaseChanged;
Phase g_phase = kConnecting;
bool g_openerWaiting = false;
std::string g_phaseWhy;
// Said once for each time the server is lost, until it plays again.
std::atomic<bool> g_saidLost{false};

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
void WatchdogFired(pa_mainloop_api*, pa_time_event*, const struct timeval*, void*) {
  g_watchdogFired = true;
  pa_threaded_mainloop_signal(g_loop, 0);
}
void Drained(pa_stream*, int, void*) {
  g_drained = true;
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

// The program's own name, so that a mixer tells the players apart.
const char* ProgramName() {
  return program_invocation_short_name[0] ? program_invocation_short_name : "sonrel";
}

// The program's launcher icon, for the mixer's list of streams: the icons are
// named after the programs with a hyphen (sonrel_v2 -> sonrel-v2).
std::string IconName() {
  std::string name = ProgramName();
  for (char& c : name)
    if (c == '_') c = '-';
  return name;
}

void ReportLost(const char* what) {
  if (g_saidLost.exchange(true)) return;
  fprintf(stderr, "sonrel: the sound output went away (PulseAudio: %s); songs go on without sound, "
                  "the next PLAY tries the output again (`pactl info` shows whether the sound "
                  "server runs)\n", what);
}

void ReportNoAnswer() {
  if (g_saidLost.exchange(true)) return;
  fprintf(stderr, "sonrel: the sound server does not answer (PulseAudio); songs go on without "
                  "sound, the next PLAY tries it again (`pactl info` shows whether it answers; "
                  "restart PipeWire or PulseAudio if it does not)\n");
}

void Cork(bool cork) {
  if (g_corked == cork) return;
  g_corked = cork;
  pa_operation* op = pa_stream_cork(g_stream, cork ? 1 : 0, nullptr, nullptr);
  if (op) pa_operation_unref(op);
}

// Fills the server's buffer in bursts as it makes room, until told to stop
// or the stream fails; rests while nothing plays.
void RenderLoop() {
  constexpr size_t kFrameBytes = 2 * sizeof(float);
  static float left[kBlockFrames], right[kBlockFrames], both[2 * kBurstFrames + 2 * kStartFrames];
  constexpr int kMostFrames = kBurstFrames + kStartFrames;
  std::string failure;
  bool noAnswer = false;
  const size_t halfBuffer = size_t(g_latencyFrames.load()) * kFrameBytes / 2;
  pa_time_event* followerTimer = nullptr;
  bool waited = false;  // for the song after this end
  int idleFrames = 0;   // rendered since something last played
  const pa_mainloop_api* api = pa_threaded_mainloop_get_api(g_loop);
  pa_threaded_mainloop_lock(g_loop);
  g_watchdogFired = false;
  pa_time_event* watchdog = pa_context_rttime_new(g_context, PA_USEC_INVALID, WatchdogFired, nullptr);
  while (g_run.load()) {
    if (pa_context_get_state(g_context) != PA_CONTEXT_READY ||
        pa_stream_get_state(g_stream) != PA_STREAM_READY) {
      failure = pa_context_get_state(g_context) == PA_CONTEXT_READY ? "the stream was ended"
                                                                   : ContextError();
      break;
    }
    bool nudged = g_nudged;
    g_nudged = false;
    bool cutPending = SeqCutPending();
    bool playing = SeqFramesToEnd() != INT_MAX;
    if (g_corked) {
      // Resting: nothing is rendered until a Play (or a song the stand-in
      // plays, when the stream came late); a Stop's end is delivered.
      if (!cutPending && !playing) {
        g_resting.store(true);
        pa_threaded_mainloop_wait(g_loop);
        continue;
      }
    }
    size_t room = pa_stream_writable_size(g_stream);
    if (room == size_t(-1)) {
      failure = ContextError();
      break;
    }
    // A Play or Stop is heard at once: the flush makes the room. Leaving
    // the rest starts afresh too.
    bool cutting = (nudged && cutPending) || g_corked;
    if (!cutting && room < kBurstFrames * kFrameBytes) {
      if (g_watchdogFired) {
        noAnswer = true;
        break;
      }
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
    bool wasCorked = g_corked;
    if (wasCorked && playing) {
      // Leaving the rest for a song: the server wakes its sink while the
      // first burst is rendered, and plays once that is in.
      pa_operation* op = pa_stream_flush(g_stream, nullptr, nullptr);
      if (op) pa_operation_unref(op);
      Cork(false);
    }
    pa_threaded_mainloop_unlock(g_loop);
    // The blocks of a burst go out in one write; a cut within it drops the
    // blocks before it (the server would drop them anyway).
    int most = cutting ? kStartFrames : std::min(int(room / kFrameBytes), kMostFrames);
    int frames = 0;
    bool flush = wasCorked;
    bool awaiting = SeqAwaitingFollower();
    while (frames + kBlockFrames <= most || frames == 0) {
      bool cut = false;
      g_render(left, right, kBlockFrames, &cut);
      g_resting.store(false);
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
    playing = SeqFramesToEnd() != INT_MAX;
    idleFrames = playing ? 0 : std::min(idleFrames + frames, kRestAfterFrames);
    pa_threaded_mainloop_lock(g_loop);
    if (!g_run.load()) break;
    if (flush) {
      pa_operation* op = pa_stream_flush(g_stream, nullptr, nullptr);
      if (op) pa_operation_unref(op);
    }
    // Nothing has played for a while: what was held has been heard (the
    // last tails too), and a PLAY soon after a STOP or an end still finds
    // the stream running.
    if (idleFrames >= kRestAfterFrames) {
      Cork(true);
      g_resting.store(true);
      idleFrames = 0;
    }
    if (pa_stream_write(g_stream, both, size_t(frames) * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
      failure = ContextError();
      break;
    }
    if (playing) Cork(false);
    // The server answered (it asked for this room): the watchdog starts over.
    g_watchdogFired = false;
    if (watchdog) pa_context_rttime_restart(g_context, watchdog, pa_rtclock_now() + kNoAnswerUsec);
  }
  if (followerTimer) api->time_free(followerTimer);
  if (watchdog) api->time_free(watchdog);
  pa_threaded_mainloop_unlock(g_loop);
  g_resting.store(false);
  if (noAnswer) {
    g_failed.store(true);
    ReportNoAnswer();
  } else if (!failure.empty()) {
    g_failed.store(true);
    ReportLost(failure.c_str());
  }
}

// Waits, with the lock held, until `ready` or `failed` holds or the
// connection time is up; false unless ready.
template <typename Ready, typename Failed>
bool WaitFor(Ready ready, Failed failed) {
  g_timedOut = false;
  pa_time_event* timer = pa_context_rttime_new(
      g_context, pa_rtclock_now() + pa_usec_t(kConnectSeconds) * PA_USEC_PER_SEC, TimedOut, nullptr);
  while (!ready() && !failed() && !g_timedOut && g_run.load()) pa_threaded_mainloop_wait(g_loop);
  if (timer) pa_threaded_mainloop_get_api(g_loop)->time_free(timer);
  return ready();
}

pa_proplist* StreamProperties() {
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
  std::lock_guard<std::mutex> guard(g_nameLock);
  pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, g_mediaName.empty() ? "Music" : g_mediaName.c_str());
  return properties;
}

// Tells the opener, or when it no longer waits says itself, how the
// connection went.
void Conclude(Phase phase, const std::string& why, bool timedOut, bool revived) {
  bool opener;
  {
    std::lock_guard<std::mutex> lock(g_phaseLock);
    g_phase = phase;
    g_phaseWhy = why;
    opener = g_openerWaiting;
  }
  g_phaseChanged.notify_all();
  if (phase == kConnected) {
    if (g_saidLost.exchange(false) || revived)
      fprintf(stderr, "sonrel: the sound output is back (PulseAudio)\n");
    return;
  }
  if (opener) return;
  g_failed.store(true);
  if (timedOut)
    ReportNoAnswer();
  else
    ReportLost(why.c_str());
}

// The stream's own thread: connects, makes the stream (resting), and
// renders.
void StreamThread(bool revived) {
  RaisePriority();
  pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, uint32_t(kSampleRate), 2};
  pa_threaded_mainloop_lock(g_loop);
  bool ok = WaitFor([] { return pa_context_get_state(g_context) == PA_CONTEXT_READY; },
                    [] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(g_context)); });
  if (ok) {
    pa_proplist* properties = StreamProperties();
    g_stream = pa_stream_new_with_proplist(g_context, "Music", &spec, nullptr, properties);
    pa_proplist_free(properties);
    ok = g_stream != nullptr;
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
    // Made running (the first PLAY is near); it rests once nothing has
    // played for a while.
    ok = pa_stream_connect_playback(g_stream, nullptr, &attr, PA_STREAM_EARLY_REQUESTS,
                                    nullptr, nullptr) >= 0 &&
         WaitFor([] { return pa_stream_get_state(g_stream) == PA_STREAM_READY; },
                 [] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(g_stream)); });
  }
  std::string why;
  bool timedOut = g_timedOut;
  if (!ok) {
    why = timedOut ? "the server did not answer" : ContextError();
  } else {
    const pa_buffer_attr* got = pa_stream_get_buffer_attr(g_stream);
    if (got) g_latencyFrames.store(int(got->tlength / pa_frame_size(&spec)) + kRequestFrames);
  }
  pa_threaded_mainloop_unlock(g_loop);
  if (!g_run.load()) return;  // closed while connecting
  Conclude(ok ? kConnected : kGaveUp, why, timedOut, revived);
  if (ok) RenderLoop();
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

void JoinThread() {
  if (!g_thread.joinable()) return;
  if (g_thread.get_id() == std::this_thread::get_id())
    g_thread.detach();
  else
    g_thread.join();
}

// After the renderer has stopped: lets the server play out what it holds,
// unless the stream rests or is gone.
void Drain() {
  pa_threaded_mainloop_lock(g_loop);
  if (g_stream && !g_corked && !g_failed.load() && pa_stream_get_state(g_stream) == PA_STREAM_READY) {
    g_drained = false;
    g_timedOut = false;
    pa_operation* op = pa_stream_drain(g_stream, Drained, nullptr);
    pa_time_event* timer = pa_context_rttime_new(g_context, pa_rtclock_now() + kDrainUsec, TimedOut, nullptr);
    while (op && !g_drained && !g_timedOut && pa_stream_get_state(g_stream) == PA_STREAM_READY)
      pa_threaded_mainloop_wait(g_loop);
    if (timer) pa_threaded_mainloop_get_api(g_loop)->time_free(timer);
    if (op) {
      pa_operation_cancel(op);
      pa_operation_unref(op);
    }
  }
  pa_threaded_mainloop_unlock(g_loop);
}

}  // namespace

bool PulseStart(PulseRender render, bool revived, std::string* why) {
  PulseStop(false);
  g_render = render;
  g_failed.store(false);
  g_resting.store(false);
  g_corked = false;
  g_nudged = false;
  // What the stream asks for, until the server says what it grants.
  g_latencyFrames.store(int(int64_t(kBufferMs) * kSampleRate / 1000) + kRequestFrames);
  g_loop = pa_threaded_mainloop_new();
  if (!g_loop) {
    *why = "no main loop";
    return false;
  }
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, ProgramName());
  pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, IconName().c_str());
  g_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(g_loop), ProgramName(), properties);
  pa_proplist_free(properties);
  if (!g_context) {
    *why = "no context";
    FreeAll();
    return false;
  }
  pa_context_set_state_callback(g_context, Signal, nullptr);
  pa_threaded_mainloop_lock(g_loop);
  bool ok = pa_context_connect(g_context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) >= 0 &&
            pa_threaded_mainloop_start(g_loop) >= 0;
  if (!ok) *why = ContextError();
  pa_threaded_mainloop_unlock(g_loop);
  if (!ok) {
    FreeAll();
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(g_phaseLock);
    g_phase = kConnecting;
    g_openerWaiting = true;
  }
  g_run.store(true);
  g_thread = std::thread(StreamThread, revived);
  Phase phase;
  {
    std::unique_lock<std::mutex> lock(g_phaseLock);
    g_phaseChanged.wait_for(lock, kOpenWait, [] { return g_phase != kConnecting; });
    g_openerWaiting = false;
    phase = g_phase;
    *why = g_phaseWhy;
  }
  if (phase == kGaveUp) {
    // Refused at once (no server, no sink): the caller may try another way.
    g_run.store(false);
    JoinThread();
    FreeAll();
    return false;
  }
  // Connected, or still connecting: the stand-in plays until the stream
  // takes over, or the thread gives up and says so.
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

void PulseSetMediaName(const char* name) {
  // The server takes UTF-8 only; a name that is not keeps the last one.
  if (!name || !*name || !pa_utf8_valid(name)) return;
  {
    std::lock_guard<std::mutex> guard(g_nameLock);
    g_mediaName = name;
  }
  std::lock_guard<std::mutex> guard(g_nudgeLock);
  if (!g_nudgeLoop) return;
  pa_threaded_mainloop_lock(g_nudgeLoop);
  if (g_stream && pa_stream_get_state(g_stream) == PA_STREAM_READY) {
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, name);
    pa_operation* op = pa_stream_proplist_update(g_stream, PA_UPDATE_REPLACE, properties, nullptr, nullptr);
    if (op) pa_operation_unref(op);
    pa_proplist_free(properties);
  }
  pa_threaded_mainloop_unlock(g_nudgeLoop);
}

bool PulseFailed() { return !g_loop || g_failed.load(); }

bool PulseResting() { return g_resting.load() && !g_failed.load(); }

int PulseLatencyFrames() { return g_latencyFrames.load(); }

void PulseStop(bool drain) {
  if (!g_loop) return;
  {
    std::lock_guard<std::mutex> guard(g_nudgeLock);
    g_nudgeLoop = nullptr;
  }
  g_run.store(false);
  pa_threaded_mainloop_lock(g_loop);
  pa_threaded_mainloop_signal(g_loop, 0);
  pa_threaded_mainloop_unlock(g_loop);
  JoinThread();
  if (drain) Drain();
  g_resting.store(false);
  FreeAll();
}

}  // namespace plat_sound
