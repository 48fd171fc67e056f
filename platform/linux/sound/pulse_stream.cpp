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
#include <pulse/introspect.h>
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

#include "platform/linux/sound/pulse_stream.h"
#include "platform/linux/sound/sequencer.h"
#include "platform/linux/sound/song.h"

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
// A server that takes nothing for this long while the stream plays (it
// asks for more every 93 ms) is asked whether it still answers: one that
// does has a device that takes no sound (suspended, held by another
// program, stalled), which is waited out; one that has not answered
// within kProbeUsec more is given up until the next song or PLAY.
constexpr pa_usec_t kNoRequestUsec = 2 * PA_USEC_PER_SEC;
constexpr pa_usec_t kProbeUsec = 3 * PA_USEC_PER_SEC;
// A local server answers such a query in a few milliseconds.
constexpr pa_usec_t kPromptUsec = 300 * PA_USEC_PER_MSEC;
// The server asked for nothing for longer than it holds: what it holds was
// not heard, and the stand-in has played the song on meanwhile. Its next
// request starts afresh where the song is now.
constexpr pa_usec_t kStaleUsec = (kBufferMs + 100) * PA_USEC_PER_MSEC;
// A pause of the server's requests this long is told once it is over,
// when nothing was said while it lasted.
constexpr pa_usec_t kTellPauseUsec = PA_USEC_PER_SEC;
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

// How the connection went, told by the stream's thread to the opener while
// it still waits; once it has stopped waiting the thread speaks for itself.
enum Phase { kConnecting, kConnected, kGaveUp };

struct PulseStream {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  std::thread thread;
  std::atomic<bool> run{false};
  std::atomic<bool> failed{false};
  // True while the stream rests by choice: the output's stand-in must not
  // take its silence for a server that went away.
  std::atomic<bool> resting{false};
  std::atomic<int> latencyFrames{0};
  PulseRender render = nullptr;
  // Under the mainloop's lock: a timer ran out, the stream is corked, the
  // drain is done, a Play or Stop came (PulseNudge), the wait for the song
  // after a natural end is over, the server has taken nothing for a while.
  bool timedOut = false;
  bool corked = false;
  bool drained = false;
  bool nudged = false;
  bool followerTimeUp = false;
  bool watchdogFired = false;
  // The question whether the server answers (a server-info query), while
  // one is out, and whether it was answered.
  pa_operation* probe = nullptr;
  bool probeAnswered = false;
  // The loop PulseNudge may signal, cleared before the loop goes away.
  std::mutex nudgeLock;
  pa_threaded_mainloop* nudgeLoop = nullptr;
  // The current song's name for the mixer.
  std::mutex nameLock;
  std::string mediaName;
  // The connection's phase (see Phase).
  std::mutex phaseLock;
  std::condition_variable phaseChanged;
  Phase phase = kConnecting;
  bool openerWaiting = false;
  std::string phaseWhy;
  // Said once for each time the server is lost, until it plays again.
  std::atomic<bool> saidLost{false};
};
PulseStream g_pulse;

void Signal(pa_context*, void*) { pa_threaded_mainloop_signal(g_pulse.loop, 0); }
void SignalStream(pa_stream*, void*) { pa_threaded_mainloop_signal(g_pulse.loop, 0); }
// The server asks for more each time a little has been played; the renderer
// is woken once there is room for a burst.
void SignalWritable(pa_stream*, size_t room, void*) {
  if (room >= kBurstFrames * 2 * sizeof(float)) pa_threaded_mainloop_signal(g_pulse.loop, 0);
}
void TimedOut(pa_mainloop_api*, pa_time_event*, const struct timeval*, void*) {
  g_pulse.timedOut = true;
  pa_threaded_mainloop_signal(g_pulse.loop, 0);
}
void FollowerTimeUp(pa_mainloop_api*, pa_time_event*, const struct timeval*, void*) {
  g_pulse.followerTimeUp = true;
  pa_threaded_mainloop_signal(g_pulse.loop, 0);
}
void WatchdogFired(pa_mainloop_api*, pa_time_event*, const struct timeval*, void*) {
  g_pulse.watchdogFired = true;
  pa_threaded_mainloop_signal(g_pulse.loop, 0);
}
void ProbeAnswered(pa_context*, const pa_server_info*, void*) {
  g_pulse.probeAnswered = true;
  pa_threaded_mainloop_signal(g_pulse.loop, 0);
}
void Drained(pa_stream*, int, void*) {
  g_pulse.drained = true;
  pa_threaded_mainloop_signal(g_pulse.loop, 0);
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

const char* ContextError() { return pa_strerror(pa_context_errno(g_pulse.context)); }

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
  if (g_pulse.saidLost.exchange(true)) return;
  fprintf(stderr, "sonrel: the sound output went away (PulseAudio: %s); songs go on without sound, "
                  "the next PLAY tries the output again (`pactl info` shows whether the sound "
                  "server runs)\n", what);
}

void ReportNoAnswer() {
  if (g_pulse.saidLost.exchange(true)) return;
  fprintf(stderr, "sonrel: the sound server does not answer (PulseAudio); songs go on without "
                  "sound, the next song or PLAY tries it again (`pactl info` shows whether it "
                  "answers; restart PipeWire or PulseAudio if it does not)\n");
}

// The server answers but its device takes no sound: said once for each
// time, the stream waits for it.
void ReportDeviceHeld(bool suspended) {
  if (suspended)
    fprintf(stderr, "sonrel: the sound device is suspended or held by another program (PulseAudio "
                    "answers, its output takes no sound); songs go on without sound and are heard "
                    "again where they are as soon as the device plays\n");
  else
    fprintf(stderr, "sonrel: the sound device takes no sound (PulseAudio answers, its output is "
                    "stalled); songs go on without sound and are heard again where they are as "
                    "soon as it plays\n");
}

// The server stopped asking for sound a while and asks again, nothing said
// meanwhile: said once it is over.
void ReportPauseOver(pa_usec_t paused) {
  fprintf(stderr, "sonrel: the sound server took no sound for %.1f s (PulseAudio); the songs went "
                  "on meanwhile and are heard again where they are\n",
          double(paused) / PA_USEC_PER_SEC);
}

void DropProbe() {
  if (!g_pulse.probe) return;
  pa_operation_cancel(g_pulse.probe);
  pa_operation_unref(g_pulse.probe);
  g_pulse.probe = nullptr;
}

void Cork(bool cork) {
  if (g_pulse.corked == cork) return;
  g_pulse.corked = cork;
  pa_operation* op = pa_stream_cork(g_pulse.stream, cork ? 1 : 0, nullptr, nullptr);
  if (op) pa_operation_unref(op);
}

constexpr size_t kFrameBytes = 2 * sizeof(float);
constexpr int kMostFrames = kBurstFrames + kStartFrames;

// What the renderer keeps from one turn of its loop to the next.
struct RenderLoopState {
  std::string failure;  // why the stream was lost, when it was
  bool noAnswer = false;  // the server stopped answering
  size_t halfBuffer = 0;
  pa_time_event* followerTimer = nullptr;
  bool waited = false;  // for the song after this end
  int idleFrames = 0;   // rendered since something last played
  const pa_mainloop_api* api = nullptr;
  pa_time_event* watchdog = nullptr;
  pa_usec_t lastRequest = 0;  // when the server last asked for sound
  bool held = false;  // the device's silence has been said
  pa_usec_t probeSent = 0;
};

void RestartWatchdog(RenderLoopState* s, pa_usec_t at) {
  if (s->watchdog) pa_context_rttime_restart(g_pulse.context, s->watchdog, at);
}

// False, with the failure, once the context or the stream is no longer ready.
bool StreamReady(RenderLoopState* s) {
  if (pa_context_get_state(g_pulse.context) == PA_CONTEXT_READY &&
      pa_stream_get_state(g_pulse.stream) == PA_STREAM_READY)
    return true;
  s->failure = pa_context_get_state(g_pulse.context) == PA_CONTEXT_READY ? "the stream was ended"
                                                                         : ContextError();
  return false;
}

// The server answered whether it is there. It answers at once, yet asks
// for nothing: its device does not play. Said once; the stand-in keeps the
// songs' time until it plays again. A late answer is the server's own
// pause ending: its requests follow, and the pause is told then.
void TakeProbeAnswer(RenderLoopState* s, bool requested) {
  DropProbe();
  bool prompt = pa_rtclock_now() - s->probeSent < kPromptUsec;
  if (prompt && !s->held && !requested) {
    ReportDeviceHeld(pa_stream_is_suspended(g_pulse.stream) == 1);
    s->held = true;
  }
  g_pulse.watchdogFired = false;
  RestartWatchdog(s, pa_rtclock_now() + kNoRequestUsec);
}

// The server has asked for nothing a while: asks whether it still answers,
// or, asked already and no answer all this time, gives it up. False when
// the loop ends.
bool AskWhetherServerAnswers(RenderLoopState* s) {
  g_pulse.watchdogFired = false;
  if (g_pulse.probe) {
    s->noAnswer = true;
    return false;
  }
  g_pulse.probeAnswered = false;
  g_pulse.probe = pa_context_get_server_info(g_pulse.context, ProbeAnswered, nullptr);
  s->probeSent = pa_rtclock_now();
  if (!g_pulse.probe) {
    s->failure = ContextError();
    return false;
  }
  RestartWatchdog(s, pa_rtclock_now() + kProbeUsec);
  return true;
}

// One wait for each end, and only while the buffer is well filled: true
// while the next block waits for the song after the end.
bool WaitForFollower(RenderLoopState* s, const RenderState& now, bool cutting, bool nudged, size_t room) {
  if (!now.awaitingFollower) {
    s->waited = false;
  } else if (!cutting && !s->waited && room < s->halfBuffer) {
    if (!s->followerTimer) {
      g_pulse.followerTimeUp = false;
      s->followerTimer = pa_context_rttime_new(g_pulse.context, pa_rtclock_now() + kFollowerWaitUsec,
                                               FollowerTimeUp, nullptr);
    }
    if (s->followerTimer && !g_pulse.followerTimeUp && !nudged) return true;
    s->waited = true;
  }
  if (s->followerTimer) {
    s->api->time_free(s->followerTimer);
    s->followerTimer = nullptr;
  }
  return false;
}

// The server asks for sound. After a pause longer than it holds, what it
// held went unheard while the stand-in played the song on: true then, and
// the sound starts afresh where the song is now.
bool TakeRequest(RenderLoopState* s, bool wasCorked) {
  pa_usec_t now = pa_rtclock_now(), paused = now - s->lastRequest;
  s->lastRequest = now;
  bool stale = !wasCorked && paused > kStaleUsec;
  if (!wasCorked && !s->held && paused > kTellPauseUsec) ReportPauseOver(paused);
  s->held = false;
  DropProbe();
  g_pulse.watchdogFired = false;
  RestartWatchdog(s, now + kNoRequestUsec);
  return stale;
}

// Leaving the rest for a song: the server wakes its sink while the first
// burst is rendered, and plays once that is in.
void LeaveRest(RenderLoopState* s) {
  pa_operation* op = pa_stream_flush(g_pulse.stream, nullptr, nullptr);
  if (op) pa_operation_unref(op);
  Cork(false);
  // The rest was no pause of the server's: its requests are awaited from
  // now on.
  s->lastRequest = pa_rtclock_now();
  g_pulse.watchdogFired = false;
  DropProbe();
  RestartWatchdog(s, s->lastRequest + kNoRequestUsec);
}

// Renders a burst of up to `most` frames into `both` (without the
// mainloop's lock), the blocks to go out in one write; a cut within it
// drops the blocks before it (the server would drop them anyway) and sets
// *flush. The frames rendered; *last is what the last block said.
int RenderBurst(float* both, int most, bool* flush, RenderState* last) {
  static float left[kBlockFrames], right[kBlockFrames];
  int frames = 0;
  bool awaiting = g_pulse.render(nullptr, nullptr, 0, kRenderLook).awaitingFollower;
  while (frames + kBlockFrames <= most || frames == 0) {
    *last = g_pulse.render(left, right, kBlockFrames, kRenderThrough);
    g_pulse.resting.store(false);
    if (last->cut) {
      *flush = true;
      frames = 0;
      most = kStartFrames;
    }
    for (int i = 0; i < kBlockFrames; i++) {
      both[2 * (frames + i)] = left[i];
      both[2 * (frames + i) + 1] = right[i];
    }
    frames += kBlockFrames;
    // A song ended in this block: the next one comes right after it.
    bool ended = last->awaitingFollower;
    if (ended && !awaiting) break;
    awaiting = ended;
  }
  return frames;
}

// Writes the burst, with the mainloop's lock held; rests once nothing has
// played for a while. False, with the failure, when the write fails.
bool WriteBurst(RenderLoopState* s, const float* both, int frames, bool flush, bool playing) {
  // A close that came while the burst was rendered still has it written:
  // a song's last frames may be in it (its end was told to the player
  // from within the burst), and the close may drain them. The loop's own
  // test ends it after the write.
  if (flush) {
    pa_operation* op = pa_stream_flush(g_pulse.stream, nullptr, nullptr);
    if (op) pa_operation_unref(op);
  }
  // Nothing has played for a while: what was held has been heard (the
  // last tails too), and a PLAY soon after a STOP or an end still finds
  // the stream running.
  if (s->idleFrames >= kRestAfterFrames) {
    Cork(true);
    g_pulse.resting.store(true);
    s->idleFrames = 0;
  }
  if (pa_stream_write(g_pulse.stream, both, size_t(frames) * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE) <
      0) {
    s->failure = ContextError();
    return false;
  }
  if (playing) Cork(false);
  return true;
}

// One turn of the loop, entered and left with the mainloop's lock held
// (let go while the burst renders): waits, or renders a burst and writes
// it. False when the loop ends.
bool RenderTurn(RenderLoopState* s) {
  static float both[2 * kBurstFrames + 2 * kStartFrames];
  if (!StreamReady(s)) return false;
  bool nudged = g_pulse.nudged;
  g_pulse.nudged = false;
  RenderState now = g_pulse.render(nullptr, nullptr, 0, kRenderLook);
  bool cutPending = now.cut;
  bool playing = now.framesToEnd != INT_MAX;
  if (g_pulse.corked && !cutPending && !playing) {
    // Resting: nothing is rendered until a Play (or a song the stand-in
    // plays, when the stream came late); a Stop's end is delivered.
    g_pulse.resting.store(true);
    pa_threaded_mainloop_wait(g_pulse.loop);
    return true;
  }
  size_t room = pa_stream_writable_size(g_pulse.stream);
  if (room == size_t(-1)) {
    s->failure = ContextError();
    return false;
  }
  // A Play or Stop is heard at once: the flush makes the room. Leaving
  // the rest starts afresh too.
  bool cutting = (nudged && cutPending) || g_pulse.corked;
  bool requested = room >= kBurstFrames * kFrameBytes;
  if (g_pulse.probe && g_pulse.probeAnswered) TakeProbeAnswer(s, requested);
  if (!requested && g_pulse.watchdogFired && !AskWhetherServerAnswers(s)) return false;
  if ((!cutting && !requested) || WaitForFollower(s, now, cutting, nudged, room)) {
    pa_threaded_mainloop_wait(g_pulse.loop);
    return true;
  }
  bool wasCorked = g_pulse.corked;
  bool stale = requested && TakeRequest(s, wasCorked);
  if (wasCorked && playing) LeaveRest(s);
  pa_threaded_mainloop_unlock(g_pulse.loop);
  int most = cutting || stale ? kStartFrames : std::min(int(room / kFrameBytes), kMostFrames);
  bool flush = wasCorked || stale;
  RenderState last;
  int frames = RenderBurst(both, most, &flush, &last);
  playing = last.framesToEnd != INT_MAX;
  s->idleFrames = playing ? 0 : std::min(s->idleFrames + frames, kRestAfterFrames);
  pa_threaded_mainloop_lock(g_pulse.loop);
  return WriteBurst(s, both, frames, flush, playing);
}

// Fills the server's buffer in bursts as it makes room, until told to stop
// or the stream fails; rests while nothing plays.
void RenderLoop() {
  RenderLoopState s;
  s.halfBuffer = size_t(g_pulse.latencyFrames.load()) * kFrameBytes / 2;
  s.api = pa_threaded_mainloop_get_api(g_pulse.loop);
  pa_threaded_mainloop_lock(g_pulse.loop);
  g_pulse.watchdogFired = false;
  g_pulse.probeAnswered = false;
  s.watchdog = pa_context_rttime_new(g_pulse.context, PA_USEC_INVALID, WatchdogFired, nullptr);
  s.lastRequest = pa_rtclock_now();
  while (g_pulse.run.load() && RenderTurn(&s)) {
  }
  DropProbe();
  if (s.followerTimer) s.api->time_free(s.followerTimer);
  if (s.watchdog) s.api->time_free(s.watchdog);
  pa_threaded_mainloop_unlock(g_pulse.loop);
  g_pulse.resting.store(false);
  if (s.noAnswer) {
    g_pulse.failed.store(true);
    ReportNoAnswer();
  } else if (!s.failure.empty()) {
    g_pulse.failed.store(true);
    ReportLost(s.failure.c_str());
  }
}

// Waits, with the lock held, until `ready` or `failed` holds or the
// connection time is up; false unless ready.
template <typename Ready, typename Failed>
bool WaitFor(Ready ready, Failed failed) {
  g_pulse.timedOut = false;
  pa_time_event* timer = pa_context_rttime_new(
      g_pulse.context, pa_rtclock_now() + pa_usec_t(kConnectSeconds) * PA_USEC_PER_SEC, TimedOut, nullptr);
  while (!ready() && !failed() && !g_pulse.timedOut && g_pulse.run.load())
    pa_threaded_mainloop_wait(g_pulse.loop);
  if (timer) pa_threaded_mainloop_get_api(g_pulse.loop)->time_free(timer);
  return ready();
}

pa_proplist* StreamProperties() {
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
  std::lock_guard<std::mutex> guard(g_pulse.nameLock);
  pa_proplist_sets(properties, PA_PROP_MEDIA_NAME,
                   g_pulse.mediaName.empty() ? "Music" : g_pulse.mediaName.c_str());
  return properties;
}

// Tells the opener, or when it no longer waits says itself, how the
// connection went.
void Conclude(Phase phase, const std::string& why, bool timedOut, bool revived) {
  bool opener;
  {
    std::lock_guard<std::mutex> lock(g_pulse.phaseLock);
    g_pulse.phase = phase;
    g_pulse.phaseWhy = why;
    opener = g_pulse.openerWaiting;
  }
  g_pulse.phaseChanged.notify_all();
  if (phase == kConnected) {
    if (g_pulse.saidLost.exchange(false) || revived)
      fprintf(stderr, "sonrel: the sound output is back (PulseAudio)\n");
    return;
  }
  if (opener) return;
  g_pulse.failed.store(true);
  if (timedOut)
    ReportNoAnswer();
  else
    ReportLost(why.c_str());
}

// The stream's own thread: connects, makes the stream (resting), and
// renders.
// With the mainloop's lock held: waits for the context, then makes the
// stream and waits for it; false when either fails or the time is up.
bool ConnectStream(const pa_sample_spec& spec) {
  if (!WaitFor([] { return pa_context_get_state(g_pulse.context) == PA_CONTEXT_READY; },
               [] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(g_pulse.context)); }))
    return false;
  pa_proplist* properties = StreamProperties();
  g_pulse.stream = pa_stream_new_with_proplist(g_pulse.context, "Music", &spec, nullptr, properties);
  pa_proplist_free(properties);
  if (!g_pulse.stream) return false;
  pa_stream_set_state_callback(g_pulse.stream, SignalStream, nullptr);
  pa_stream_set_write_callback(g_pulse.stream, SignalWritable, nullptr);
  pa_buffer_attr attr;
  attr.maxlength = uint32_t(-1);
  attr.tlength = uint32_t(pa_usec_to_bytes(pa_usec_t(kBufferMs) * 1000, &spec));
  attr.prebuf = uint32_t(kStartFrames * pa_frame_size(&spec));
  attr.minreq = uint32_t(kRequestFrames * pa_frame_size(&spec));
  attr.fragsize = uint32_t(-1);
  // Made running (the first PLAY is near); it rests once nothing has
  // played for a while.
  if (pa_stream_connect_playback(g_pulse.stream, nullptr, &attr, PA_STREAM_EARLY_REQUESTS, nullptr,
                                 nullptr) < 0)
    return false;
  return WaitFor([] { return pa_stream_get_state(g_pulse.stream) == PA_STREAM_READY; },
                 [] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(g_pulse.stream)); });
}

// The stream's own thread: connects, makes the stream, and renders.
void StreamThread(bool revived) {
  RaisePriority();
  pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, uint32_t(kSampleRate), 2};
  pa_threaded_mainloop_lock(g_pulse.loop);
  bool connected = ConnectStream(spec);
  std::string why;
  bool timedOut = g_pulse.timedOut;
  if (!connected) {
    why = timedOut ? "the server did not answer" : ContextError();
  } else {
    const pa_buffer_attr* got = pa_stream_get_buffer_attr(g_pulse.stream);
    if (got) g_pulse.latencyFrames.store(int(got->tlength / pa_frame_size(&spec)) + kRequestFrames);
  }
  pa_threaded_mainloop_unlock(g_pulse.loop);
  if (!g_pulse.run.load()) return;  // closed while connecting
  Conclude(connected ? kConnected : kGaveUp, why, timedOut, revived);
  if (connected) RenderLoop();
}

void FreeAll() {
  if (g_pulse.loop) pa_threaded_mainloop_stop(g_pulse.loop);
  if (g_pulse.stream) pa_stream_unref(g_pulse.stream);
  g_pulse.stream = nullptr;
  if (g_pulse.context) {
    pa_context_disconnect(g_pulse.context);
    pa_context_unref(g_pulse.context);
  }
  g_pulse.context = nullptr;
  if (g_pulse.loop) pa_threaded_mainloop_free(g_pulse.loop);
  g_pulse.loop = nullptr;
}

void JoinThread() {
  if (!g_pulse.thread.joinable()) return;
  if (g_pulse.thread.get_id() == std::this_thread::get_id())
    g_pulse.thread.detach();
  else
    g_pulse.thread.join();
}

// After the renderer has stopped: lets the server play out what it holds,
// unless the stream rests or is gone.
void Drain() {
  pa_threaded_mainloop_lock(g_pulse.loop);
  if (g_pulse.stream && !g_pulse.corked && !g_pulse.failed.load() &&
      pa_stream_get_state(g_pulse.stream) == PA_STREAM_READY) {
    g_pulse.drained = false;
    g_pulse.timedOut = false;
    pa_operation* op = pa_stream_drain(g_pulse.stream, Drained, nullptr);
    pa_time_event* timer =
        pa_context_rttime_new(g_pulse.context, pa_rtclock_now() + kDrainUsec, TimedOut, nullptr);
    while (op && !g_pulse.drained && !g_pulse.timedOut &&
           pa_stream_get_state(g_pulse.stream) == PA_STREAM_READY)
      pa_threaded_mainloop_wait(g_pulse.loop);
    if (timer) pa_threaded_mainloop_get_api(g_pulse.loop)->time_free(timer);
    if (op) {
      pa_operation_cancel(op);
      pa_operation_unref(op);
    }
  }
  pa_threaded_mainloop_unlock(g_pulse.loop);
}

// The mainloop and the context, its connection begun (it ends on the
// stream's thread); false with *why when any of them fails.
bool StartMainLoop(std::string* why) {
  g_pulse.loop = pa_threaded_mainloop_new();
  if (!g_pulse.loop) {
    *why = "no main loop";
    return false;
  }
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, ProgramName());
  pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, IconName().c_str());
  g_pulse.context =
      pa_context_new_with_proplist(pa_threaded_mainloop_get_api(g_pulse.loop), ProgramName(), properties);
  pa_proplist_free(properties);
  if (!g_pulse.context) {
    *why = "no context";
    return false;
  }
  pa_context_set_state_callback(g_pulse.context, Signal, nullptr);
  pa_threaded_mainloop_lock(g_pulse.loop);
  bool started = pa_context_connect(g_pulse.context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) >= 0 &&
                 pa_threaded_mainloop_start(g_pulse.loop) >= 0;
  if (!started) *why = ContextError();
  pa_threaded_mainloop_unlock(g_pulse.loop);
  return started;
}

}  // namespace

bool PulseStart(PulseRender render, bool revived, std::string* why) {
  PulseStop(false);
  g_pulse.render = render;
  g_pulse.failed.store(false);
  g_pulse.resting.store(false);
  g_pulse.corked = false;
  g_pulse.nudged = false;
  // What the stream asks for, until the server says what it grants.
  g_pulse.latencyFrames.store(int(int64_t(kBufferMs) * kSampleRate / 1000) + kRequestFrames);
  if (!StartMainLoop(why)) {
    FreeAll();
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(g_pulse.phaseLock);
    g_pulse.phase = kConnecting;
    g_pulse.openerWaiting = true;
  }
  g_pulse.run.store(true);
  g_pulse.thread = std::thread(StreamThread, revived);
  Phase phase;
  {
    std::unique_lock<std::mutex> lock(g_pulse.phaseLock);
    g_pulse.phaseChanged.wait_for(lock, kOpenWait, [] { return g_pulse.phase != kConnecting; });
    g_pulse.openerWaiting = false;
    phase = g_pulse.phase;
    *why = g_pulse.phaseWhy;
  }
  if (phase == kGaveUp) {
    // Refused at once (no server, no sink): the caller may try another way.
    g_pulse.run.store(false);
    JoinThread();
    FreeAll();
    return false;
  }
  // Connected, or still connecting: the stand-in plays until the stream
  // takes over, or the thread gives up and says so.
  std::lock_guard<std::mutex> guard(g_pulse.nudgeLock);
  g_pulse.nudgeLoop = g_pulse.loop;
  return true;
}

void PulseNudge() {
  std::lock_guard<std::mutex> guard(g_pulse.nudgeLock);
  if (!g_pulse.nudgeLoop) return;
  pa_threaded_mainloop_lock(g_pulse.nudgeLoop);
  g_pulse.nudged = true;
  pa_threaded_mainloop_signal(g_pulse.nudgeLoop, 0);
  pa_threaded_mainloop_unlock(g_pulse.nudgeLoop);
}

void PulseSetMediaName(const char* name) {
  // The server takes UTF-8 only; a name that is not keeps the last one.
  if (!name || !*name || !pa_utf8_valid(name)) return;
  {
    std::lock_guard<std::mutex> guard(g_pulse.nameLock);
    g_pulse.mediaName = name;
  }
  std::lock_guard<std::mutex> guard(g_pulse.nudgeLock);
  if (!g_pulse.nudgeLoop) return;
  pa_threaded_mainloop_lock(g_pulse.nudgeLoop);
  if (g_pulse.stream && pa_stream_get_state(g_pulse.stream) == PA_STREAM_READY) {
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, name);
    pa_operation* op =
        pa_stream_proplist_update(g_pulse.stream, PA_UPDATE_REPLACE, properties, nullptr, nullptr);
    if (op) pa_operation_unref(op);
    pa_proplist_free(properties);
  }
  pa_threaded_mainloop_unlock(g_pulse.nudgeLoop);
}

bool PulseFailed() { return !g_pulse.loop || g_pulse.failed.load(); }

bool PulseResting() { return g_pulse.resting.load() && !g_pulse.failed.load(); }

int PulseLatencyFrames() { return g_pulse.latencyFrames.load(); }

void PulseStop(bool drain) {
  if (!g_pulse.loop) return;
  {
    std::lock_guard<std::mutex> guard(g_pulse.nudgeLock);
    g_pulse.nudgeLoop = nullptr;
  }
  g_pulse.run.store(false);
  pa_threaded_mainloop_lock(g_pulse.loop);
  pa_threaded_mainloop_signal(g_pulse.loop, 0);
  pa_threaded_mainloop_unlock(g_pulse.loop);
  JoinThread();
  if (drain) Drain();
  g_pulse.resting.store(false);
  FreeAll();
}

}  // namespace plat_sound
