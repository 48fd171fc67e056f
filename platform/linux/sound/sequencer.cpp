// Our sequencer: one playback at a time, its events sent to the synth from
// inside the rendering of each block (blocks are split at event frames), so
// the song's natural end is the time of its last event. End callbacks run on
// the rendering thread after the lock is released, exactly once each.
//
// The window thread takes the lock for Play and Stop, so no one holds it for
// longer than a block: a block sends a bounded amount of events (a song with
// more at one moment than that plays them over the blocks that follow), and
// the tails of a stopped song are run out by the renderer, in steps between
// which the lock is free, never by Play or Stop.
#include <limits.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/linux/plat_faults.h"
#include "platform/linux/sound/song.h"
#include "platform/linux/sound/sound_internal.h"

namespace plat_sound {
namespace {

struct Playback {
  bool active = false;
  int id = 0;
  const Song* song = nullptr;
  EndCallback callback = nullptr;
  void* context = nullptr;
  uint64_t frame = 0;  // frames rendered since its start
  SongCursor cursor;   // where its stream is read
  SongEvent next{};    // its next event, when `hasNext`
  bool hasNext = false;
};

struct PendingEnd {
  EndCallback callback;
  void* context;
  int id;
  EndReason reason;
  uint64_t sequence;
};

using Clock = std::chrono::steady_clock;

// What one block may send: this many events, or this long of sending,
// whichever comes first (a SysEx can take tens of microseconds).
constexpr int kMostEventsPerBlock = 4096;
constexpr auto kMostSendingPerBlock = std::chrono::microseconds(1500);
// A step of running out a stopped song's tails, between which the lock is
// let go: about a millisecond of work with every voice sounding.
constexpr int kTailStepFrames = 1024;

std::mutex g_lock;
// Callers from outside the renderers waiting for the lock: the renderer
// lets them in between its steps.
std::atomic<int> g_callersWaiting{0};
// Guards g_deliveredSequence, apart from g_lock: a caller waiting for its
// end must not queue behind a renderer that takes g_lock step after step.
std::mutex g_deliveryLock;
std::condition_variable g_delivered;
fluid_synth_t* g_synth = nullptr;
bool g_accepting = false;
Playback g_current;
int g_lastId = 0;
double g_gainDb = 0;
std::deque<PendingEnd> g_pending;
uint64_t g_queuedSequence = 0;
uint64_t g_deliveredSequence = 0;
bool g_delivering = false;
// True when nothing has been sent to the synth since it was last silenced:
// a Play right after a Stop need not flush the effects a second time.
bool g_silent = false;
// The tails of the last song are still being run out (TailStepLocked); no
// block is rendered until they are.
bool g_flushing = false;
int g_flushRound = 0;
int g_flushFrames = 0;
double g_reverbLevel = 0, g_chorusLevel = 0;
thread_local bool t_inCallback = false;
// For the outputs that buffer: frames rendered so far, where the last
// natural end was, and whether the next block cuts.
uint64_t g_renderedFrames = 0;
bool g_endedNaturally = false;
uint64_t g_naturalEndFrame = 0;
uint64_t g_bufferedFrames = 0;
bool g_cutPending = false;
// A song ended naturally and no Play or Stop has come since.
bool g_awaitingFollower = false;

// The lock as a caller from outside the renderers takes it.
struct CallerLock {
  std::unique_lock<std::mutex> lock;
  CallerLock() {
    g_callersWaiting.fetch_add(1);
    lock = std::unique_lock<std::mutex>(g_lock);
    g_callersWaiting.fetch_sub(1);
  }
};

// A renderer about to take the lock again lets a waiting caller in first.
void LetCallersIn() {
  while (g_callersWaiting.load() > 0) std::this_thread::yield();
}

void SendEvent(const Song* song, const SongEvent& e) {
  LogSentEvent(g_renderedFrames, song, e);
  g_silent = false;
  int channel = e.status & 0x0F;
  switch (e.status & 0xF0) {
    case 0x80: fluid_synth_noteoff(g_synth, channel, e.data1); break;
    case 0x90: fluid_synth_noteon(g_synth, channel, e.data1, e.data2); break;
    case 0xA0: fluid_synth_key_pressure(g_synth, channel, e.data1, e.data2); break;
    case 0xB0: fluid_synth_cc(g_synth, channel, e.data1, e.data2); break;
    case 0xC0: fluid_synth_program_change(g_synth, channel, e.data1); break;
    case 0xD0: fluid_synth_channel_pressure(g_synth, channel, e.data1); break;
    case 0xE0: fluid_synth_pitch_bend(g_synth, channel, e.data1 | (e.data2 << 7)); break;
    case 0xF0:
      fluid_synth_sysex(g_synth, reinterpret_cast<const char*>(song->stream.data() + e.sysexOffset),
                        int(e.sysexLength), nullptr, nullptr, nullptr, 0);
      break;
  }
}

// All sound off at once, and the channels back to their defaults so the
// next song inherits nothing. Voices stop sounding, but their releases and
// the reverb and chorus keep ringing: the renderer runs silence through the
// synth with the effects' output muted, a step at a time, until a look at
// its output finds it below the last bit of 16-bit sound (TailStepLocked);
// until then it renders nothing that is heard.
void SilenceLocked() {
  if (g_silent) return;
  fluid_synth_all_sounds_off(g_synth, -1);
  fluid_synth_system_reset(g_synth);
  if (!g_flushing) {
    fluid_synth_get_reverb_group_level(g_synth, -1, &g_reverbLevel);
    fluid_synth_get_chorus_group_level(g_synth, -1, &g_chorusLevel);
  }
  g_flushing = true;
  g_flushRound = 0;
  g_flushFrames = 0;
  g_silent = true;
}

// One step of running out the tails: at most kTailStepFrames frames of
// muted rendering, a look at the output after each quarter of a second of
// them, at most 3 s in all.
void TailStepLocked() {
  constexpr int kRound = kSampleRate / 4;
  constexpr float kSilent = 1.0f / 65536;
  static float scratchLeft[kTailStepFrames], scratchRight[kTailStepFrames];
  fluid_synth_set_reverb_group_level(g_synth, -1, 0);
  fluid_synth_set_chorus_group_level(g_synth, -1, 0);
  int frames = std::min(kTailStepFrames, kRound - g_flushFrames);
  fluid_synth_write_float(g_synth, frames, scratchLeft, 0, 1, scratchRight, 0, 1);
  fluid_synth_set_reverb_group_level(g_synth, -1, g_reverbLevel);
  fluid_synth_set_chorus_group_level(g_synth, -1, g_chorusLevel);
  g_flushFrames += frames;
  if (g_flushFrames < kRound) return;
  g_flushFrames = 0;
  fluid_synth_write_float(g_synth, 256, scratchLeft, 0, 1, scratchRight, 0, 1);
  float peak = 0;
  for (int i = 0; i < 256; i++) peak = std::max(peak, std::max(fabsf(scratchLeft[i]), fabsf(scratchRight[i])));
  if (peak < kSilent || ++g_flushRound >= 12) g_flushing = false;
}

// Runs out the tails before a block is rendered, letting the lock go
// between steps; a shut-down sequencer needs none.
void RunOutTails() {
  for (;;) {
    LetCallersIn();
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_flushing) return;
    if (!g_synth || !g_accepting) {
      g_flushing = false;
      return;
    }
    TailStepLocked();
  }
}

uint64_t QueueEndLocked(EndReason reason) {
  LogPlaybackEnd(g_renderedFrames, reason == kEndStopped);
  g_current.active = false;
  PendingEnd end{g_current.callback, g_current.context, g_current.id, reason, ++g_queuedSequence};
  g_pending.push_back(end);
  return end.sequence;
}

// Calls the queued end callbacks in order, one thread at a time.
void DeliverEnds() {
  std::unique_lock<std::mutex> lock(g_lock);
  if (g_delivering) return;  // the thread that delivers now takes these too
  g_delivering = true;
  while (!g_pending.empty()) {
    PendingEnd end = g_pending.front();
    g_pending.pop_front();
    lock.unlock();
    if (end.callback) {
      t_inCallback = true;
      end.callback(end.context, end.id, end.reason);
      t_inCallback = false;
    }
    lock.lock();
    {
      std::lock_guard<std::mutex> delivery(g_deliveryLock);
      g_deliveredSequence = end.sequence;
    }
    g_delivered.notify_all();
  }
  g_delivering = false;
}

// Waits until the renderer has called the callback queued as `sequence`.
// From inside a callback the wait would never end: the end is delivered
// right after the running callback returns.
void WaitDelivered(uint64_t sequence) {
  if (sequence == 0 || t_inCallback) return;
  std::unique_lock<std::mutex> lock(g_deliveryLock);
  g_delivered.wait(lock, [&] { return g_deliveredSequence >= sequence; });
}

// Sends the events that are due, as many as the block's budget allows, and
// ends the playback at its last event.
struct SendBudget {
  int events = kMostEventsPerBlock;
  Clock::time_point until = Clock::now() + kMostSendingPerBlock;
  bool Spent() {
    if (events <= 0) return true;
    events--;
    if ((events & 15) == 0 && Clock::now() > until) events = 0;
    return false;
  }
};

void AdvanceLocked(SendBudget* budget) {
  if (!g_current.active) return;
  const Song* song = g_current.song;
  while (g_current.hasNext && g_current.next.frame <= g_current.frame) {
    if (budget->Spent()) return;  // late: the next block goes on with them
    if (g_current.next.status != kStreamTempo) SendEvent(song, g_current.next);
    g_current.hasNext = NextSongEvent(song, &g_current.cursor, &g_current.next);
  }
  if (!g_current.hasNext && g_current.frame >= song->endFrame) {
    QueueEndLocked(kEndNatural);
    g_endedNaturally = true;
    g_awaitingFollower = true;
    g_naturalEndFrame = g_renderedFrames;
  }
}

// A Play follows the song that ended in the stream while that song is still
// being heard; otherwise it need not wait behind buffered silence.
void CutUnlessFollowingLocked(bool stoppedOne) {
  g_awaitingFollower = false;
  if (stoppedOne || !g_endedNaturally || g_renderedFrames - g_naturalEndFrame >= g_bufferedFrames)
    g_cutPending = true;
}

}  // namespace

void SeqAttach(fluid_synth_t* synth) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_synth = synth;
  g_accepting = true;
  g_silent = false;
  g_flushing = false;
  g_endedNaturally = false;
  g_cutPending = false;
  g_awaitingFollower = false;
  fluid_synth_set_gain(g_synth, GainForDb(g_gainDb));
}

void SeqWarmUp() {
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_synth) fluid_synth_program_reset(g_synth);
  }
  SynthPinPresets(std::vector<uint16_t>(), false);
}

bool SeqShutDown() {
  uint64_t sequence = 0;
  bool awaitingFollower;
  {
    CallerLock caller;
    awaitingFollower = g_awaitingFollower && g_accepting;
    g_accepting = false;
    if (g_current.active) {
      sequence = QueueEndLocked(kEndStopped);
      SilenceLocked();
    }
  }
  OutputNudge();
  WaitDelivered(sequence);
  return awaitingFollower;
}

void SeqDetach() {
  std::lock_guard<std::mutex> lock(g_lock);
  g_synth = nullptr;
  g_accepting = false;
}

void SeqSetBufferedFrames(int frames) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_bufferedFrames = frames > 0 ? uint64_t(frames) : 0;
}

namespace {

// What a render says back to the sink (see RenderState).
RenderState StateLocked(bool cut) {
  RenderState state;
  state.cut = cut;
  state.awaitingFollower = g_awaitingFollower && g_accepting;
  state.framesToEnd = INT_MAX;
  if (g_current.active && g_synth) {
    uint64_t end = g_current.song->endFrame;
    state.framesToEnd = end <= g_current.frame                 ? 0
                        : end - g_current.frame < uint64_t(INT_MAX) ? int(end - g_current.frame)
                                                                    : INT_MAX;
  }
  return state;
}

void RenderLocked(float* left, float* right, int frames) {
  if (!g_synth || g_flushing || !g_accepting) {
    // Nothing to hear: no synth, tails still being run out (a renderer of
    // our own never gets here then), or the output is closing.
    memset(left, 0, sizeof(float) * frames);
    memset(right, 0, sizeof(float) * frames);
    g_renderedFrames += uint64_t(frames);
    return;
  }
  SendBudget budget;
  int done = 0;
  for (;;) {
    AdvanceLocked(&budget);
    if (done >= frames) break;
    int chunk = frames - done;
    if (g_current.active) {
      uint64_t until = g_current.hasNext ? g_current.next.frame : g_current.song->endFrame;
      // An event that is late (the budget ran out) leaves the block whole.
      if (until > g_current.frame && until - g_current.frame < uint64_t(chunk))
        chunk = int(until - g_current.frame);
    }
    fluid_synth_write_float(g_synth, chunk, left, done, 1, right, done, 1);
    if (g_current.active) g_current.frame += chunk;
    g_renderedFrames += uint64_t(chunk);
    done += chunk;
  }
}

}  // namespace

RenderState SeqRender(float* left, float* right, int frames, BlockSink sink, void* context,
                      RenderMode mode) {
  RenderState state;
  if (mode == kRenderLook) {
    std::lock_guard<std::mutex> lock(g_lock);
    return StateLocked(g_cutPending);
  }
  // The ends a Stop or Play queued come first: their callers wait for them.
  DeliverEnds();
  RunOutTails();
  {
    LetCallersIn();
    std::lock_guard<std::mutex> lock(g_lock);
    bool cut = g_cutPending;
    g_cutPending = false;
    state = StateLocked(cut);
    // Held: the sink starts its time afresh, and renders from there.
    if (cut && mode == kRenderHoldAtCut) return state;
    RenderLocked(left, right, frames);
    if (sink) sink(left, right, frames, context);
  }
  DeliverEnds();
  // As things stand once the callbacks are done (one may have played the
  // next song).
  std::lock_guard<std::mutex> lock(g_lock);
  return StateLocked(state.cut);
}

void PreloadSong(const Song* song) {
  if (song) SynthPinPresets(song->presets, false);
}

int Play(const Song* song, EndCallback callback, void* context) {
  if (!song) return 0;
  OutputRevive();
  // Its samples are read now, not while it sounds (at once when it was
  // preloaded).
  SynthPinPresets(song->presets, true);
  uint64_t sequence = 0;
  int id = 0;
  {
    CallerLock caller;
    if (!g_synth || !g_accepting) return 0;
    bool stoppedOne = g_current.active;
    if (stoppedOne) sequence = QueueEndLocked(kEndStopped);
    CutUnlessFollowingLocked(stoppedOne);
    SilenceLocked();
    g_lastId = g_lastId == INT_MAX ? 1 : g_lastId + 1;
    id = g_lastId;
    g_current = Playback();
    g_current.active = true;
    g_current.id = id;
    g_current.song = song;
    g_current.callback = callback;
    g_current.context = context;
    g_current.hasNext = NextSongEvent(song, &g_current.cursor, &g_current.next);
    LogSent(g_renderedFrames, "open");
  }
  OutputNudge();
  WaitDelivered(sequence);
  return id;
}

void Stop(int playbackId) {
  uint64_t sequence = 0;
  {
    CallerLock caller;
    if (!g_current.active || g_current.id != playbackId) return;
    sequence = QueueEndLocked(kEndStopped);
    g_cutPending = true;
    g_awaitingFollower = false;
    SilenceLocked();
  }
  OutputNudge();
  WaitDelivered(sequence);
}

uint64_t SeqRenderedFrames() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_renderedFrames;
}

bool IsPlaying(int playbackId) {
  CallerLock caller;
  return g_current.active && g_current.id == playbackId;
}

void SetMasterGainDb(double db) {
  CallerLock caller;
  if (db != db) return;  // NaN: keep the gain
  g_gainDb = db;
  if (g_synth) fluid_synth_set_gain(g_synth, GainForDb(db));
}

// Between tests: nothing plays and the gain is back at unity.
void ResetForTests() {
  uint64_t sequence = 0;
  {
    plat_sound::CallerLock caller;
    if (plat_sound::g_current.active) {
      sequence = plat_sound::QueueEndLocked(plat_sound::kEndStopped);
      plat_sound::g_cutPending = true;
      plat_sound::SilenceLocked();
    }
  }
  plat_sound::OutputNudge();
  plat_sound::WaitDelivered(sequence);
  plat_sound::SetMasterGainDb(0);
}

}  // namespace plat_sound
