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
#include "platform/linux/sound/event_log.h"
#include "platform/linux/sound/sequencer.h"
#include "platform/linux/sound/song.h"
#include "platform/linux/sound/synth.h"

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

// The sequencer's state, one struct as each sink keeps its own.
struct Sequencer {
  std::mutex lock;
  // Callers from outside the renderers waiting for the lock: the renderer
  // lets them in between its steps.
  std::atomic<int> callersWaiting{0};
  // Guards deliveredSequence, apart from `lock`: a caller waiting for its
  // end must not queue behind a renderer that takes `lock` step after step.
  std::mutex deliveryLock;
  std::condition_variable delivered;
  fluid_synth_t* synth = nullptr;
  // The output's wake-up and revive (SeqAttach); read by Play and Stop
  // outside the lock.
  std::atomic<void (*)()> wake{nullptr};
  std::atomic<void (*)()> revive{nullptr};
  bool accepting = false;
  Playback current;
  int lastId = 0;
  double gainDb = 0;
  std::deque<PendingEnd> pending;
  uint64_t queuedSequence = 0;
  uint64_t deliveredSequence = 0;
  bool delivering = false;
  // True when nothing has been sent to the synth since it was last silenced:
  // a Play right after a Stop need not flush the effects a second time.
  bool silent = false;
  // The tails of the last song are still being run out (TailStepLocked); no
  // block is rendered until they are.
  bool flushing = false;
  int flushRound = 0;
  int flushFrames = 0;
  double reverbLevel = 0, chorusLevel = 0;
  // For the outputs that buffer: frames rendered so far, where the last
  // natural end was, and whether the next block cuts.
  uint64_t renderedFrames = 0;
  bool endedNaturally = false;
  uint64_t naturalEndFrame = 0;
  uint64_t bufferedFrames = 0;
  bool cutPending = false;
  // A song ended naturally and no Play or Stop has come since.
  bool awaitingFollower = false;
};
Sequencer g_seq;
thread_local bool t_inCallback = false;

// Play and Stop wake the output's renderer once their change is made.
void WakeOutput() {
  void (*wake)() = g_seq.wake.load();
  if (wake) wake();
}

// The lock as a caller from outside the renderers takes it.
struct CallerLock {
  std::unique_lock<std::mutex> lock;
  CallerLock() {
    g_seq.callersWaiting.fetch_add(1);
    lock = std::unique_lock<std::mutex>(g_seq.lock);
    g_seq.callersWaiting.fetch_sub(1);
  }
};

// A renderer about to take the lock again lets a waiting caller in first.
void LetCallersIn() {
  while (g_seq.callersWaiting.load() > 0) std::this_thread::yield();
}

void SendEvent(const Song* song, const SongEvent& e) {
  LogSentEvent(g_seq.renderedFrames, song, e);
  g_seq.silent = false;
  int channel = e.status & 0x0F;
  switch (e.status & 0xF0) {
    case 0x80: fluid_synth_noteoff(g_seq.synth, channel, e.data1); break;
    case 0x90: fluid_synth_noteon(g_seq.synth, channel, e.data1, e.data2); break;
    case 0xA0: fluid_synth_key_pressure(g_seq.synth, channel, e.data1, e.data2); break;
    case 0xB0: fluid_synth_cc(g_seq.synth, channel, e.data1, e.data2); break;
    case 0xC0: fluid_synth_program_change(g_seq.synth, channel, e.data1); break;
    case 0xD0: fluid_synth_channel_pressure(g_seq.synth, channel, e.data1); break;
    case 0xE0: fluid_synth_pitch_bend(g_seq.synth, channel, e.data1 | (e.data2 << 7)); break;
    case 0xF0:
      fluid_synth_sysex(g_seq.synth, reinterpret_cast<const char*>(song->stream.data() + e.sysexOffset),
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
  if (g_seq.silent) return;
  fluid_synth_all_sounds_off(g_seq.synth, -1);
  fluid_synth_system_reset(g_seq.synth);
  if (!g_seq.flushing) {
    fluid_synth_get_reverb_group_level(g_seq.synth, -1, &g_seq.reverbLevel);
    fluid_synth_get_chorus_group_level(g_seq.synth, -1, &g_seq.chorusLevel);
  }
  g_seq.flushing = true;
  g_seq.flushRound = 0;
  g_seq.flushFrames = 0;
  g_seq.silent = true;
}

// One step of running out the tails: at most kTailStepFrames frames of
// muted rendering, a look at the output after each quarter of a second of
// them, at most 3 s in all.
void TailStepLocked() {
  constexpr int kRound = kSampleRate / 4;
  constexpr float kSilent = 1.0f / 65536;
  static float scratchLeft[kTailStepFrames], scratchRight[kTailStepFrames];
  fluid_synth_set_reverb_group_level(g_seq.synth, -1, 0);
  fluid_synth_set_chorus_group_level(g_seq.synth, -1, 0);
  int frames = std::min(kTailStepFrames, kRound - g_seq.flushFrames);
  fluid_synth_write_float(g_seq.synth, frames, scratchLeft, 0, 1, scratchRight, 0, 1);
  fluid_synth_set_reverb_group_level(g_seq.synth, -1, g_seq.reverbLevel);
  fluid_synth_set_chorus_group_level(g_seq.synth, -1, g_seq.chorusLevel);
  g_seq.flushFrames += frames;
  if (g_seq.flushFrames < kRound) return;
  g_seq.flushFrames = 0;
  fluid_synth_write_float(g_seq.synth, 256, scratchLeft, 0, 1, scratchRight, 0, 1);
  float peak = 0;
  for (int i = 0; i < 256; i++) peak = std::max(peak, std::max(fabsf(scratchLeft[i]), fabsf(scratchRight[i])));
  if (peak < kSilent || ++g_seq.flushRound >= 12) g_seq.flushing = false;
}

// Runs out the tails before a block is rendered, letting the lock go
// between steps; a shut-down sequencer needs none.
void RunOutTails() {
  for (;;) {
    LetCallersIn();
    std::lock_guard<std::mutex> lock(g_seq.lock);
    if (!g_seq.flushing) return;
    if (!g_seq.synth || !g_seq.accepting) {
      g_seq.flushing = false;
      return;
    }
    TailStepLocked();
  }
}

uint64_t QueueEndLocked(EndReason reason) {
  LogPlaybackEnd(g_seq.renderedFrames, reason == kEndStopped);
  g_seq.current.active = false;
  PendingEnd end{g_seq.current.callback, g_seq.current.context, g_seq.current.id, reason, ++g_seq.queuedSequence};
  g_seq.pending.push_back(end);
  return end.sequence;
}

// Calls the queued end callbacks in order, one thread at a time.
void DeliverEnds() {
  std::unique_lock<std::mutex> lock(g_seq.lock);
  if (g_seq.delivering) return;  // the thread that delivers now takes these too
  g_seq.delivering = true;
  while (!g_seq.pending.empty()) {
    PendingEnd end = g_seq.pending.front();
    g_seq.pending.pop_front();
    lock.unlock();
    if (end.callback) {
      t_inCallback = true;
      end.callback(end.context, end.id, end.reason);
      t_inCallback = false;
    }
    lock.lock();
    {
      std::lock_guard<std::mutex> delivery(g_seq.deliveryLock);
      g_seq.deliveredSequence = end.sequence;
    }
    g_seq.delivered.notify_all();
  }
  g_seq.delivering = false;
}

// Waits until the renderer has called the callback queued as `sequence`.
// From inside a callback the wait would never end: the end is delivered
// right after the running callback returns.
void WaitDelivered(uint64_t sequence) {
  if (sequence == 0 || t_inCallback) return;
  std::unique_lock<std::mutex> lock(g_seq.deliveryLock);
  g_seq.delivered.wait(lock, [&] { return g_seq.deliveredSequence >= sequence; });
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
  if (!g_seq.current.active) return;
  const Song* song = g_seq.current.song;
  while (g_seq.current.hasNext && g_seq.current.next.frame <= g_seq.current.frame) {
    if (budget->Spent()) return;  // late: the next block goes on with them
    if (g_seq.current.next.status != kStreamTempo) SendEvent(song, g_seq.current.next);
    g_seq.current.hasNext = NextSongEvent(song, &g_seq.current.cursor, &g_seq.current.next);
  }
  if (!g_seq.current.hasNext && g_seq.current.frame >= song->endFrame) {
    QueueEndLocked(kEndNatural);
    g_seq.endedNaturally = true;
    g_seq.awaitingFollower = true;
    g_seq.naturalEndFrame = g_seq.renderedFrames;
  }
}

// A Play follows the song that ended in the stream while that song is still
// being heard; otherwise it need not wait behind buffered silence.
void CutUnlessFollowingLocked(bool stoppedOne) {
  g_seq.awaitingFollower = false;
  if (stoppedOne || !g_seq.endedNaturally || g_seq.renderedFrames - g_seq.naturalEndFrame >= g_seq.bufferedFrames)
    g_seq.cutPending = true;
}

}  // namespace

void SeqAttach(fluid_synth_t* synth, SeqOutputCalls output) {
  std::lock_guard<std::mutex> lock(g_seq.lock);
  g_seq.synth = synth;
  g_seq.wake.store(output.wake);
  g_seq.revive.store(output.revive);
  g_seq.accepting = true;
  g_seq.silent = false;
  g_seq.flushing = false;
  g_seq.endedNaturally = false;
  g_seq.cutPending = false;
  g_seq.awaitingFollower = false;
  fluid_synth_set_gain(g_seq.synth, GainForDb(g_seq.gainDb));
}

void SeqWarmUp() {
  {
    std::lock_guard<std::mutex> lock(g_seq.lock);
    if (g_seq.synth) fluid_synth_program_reset(g_seq.synth);
  }
  SynthPinPresets(std::vector<uint16_t>(), false);
}

bool SeqShutDown() {
  uint64_t sequence = 0;
  bool awaitingFollower;
  {
    CallerLock caller;
    awaitingFollower = g_seq.awaitingFollower && g_seq.accepting;
    g_seq.accepting = false;
    if (g_seq.current.active) {
      sequence = QueueEndLocked(kEndStopped);
      SilenceLocked();
    }
  }
  WakeOutput();
  WaitDelivered(sequence);
  return awaitingFollower;
}

void SeqDetach() {
  std::lock_guard<std::mutex> lock(g_seq.lock);
  g_seq.synth = nullptr;
  g_seq.accepting = false;
}

void SeqSetBufferedFrames(int frames) {
  std::lock_guard<std::mutex> lock(g_seq.lock);
  g_seq.bufferedFrames = frames > 0 ? uint64_t(frames) : 0;
}

namespace {

// What a render says back to the sink (see RenderState).
RenderState StateLocked(bool cut) {
  RenderState state;
  state.cut = cut;
  state.awaitingFollower = g_seq.awaitingFollower && g_seq.accepting;
  state.framesToEnd = INT_MAX;
  if (g_seq.current.active && g_seq.synth) {
    uint64_t end = g_seq.current.song->endFrame;
    state.framesToEnd = end <= g_seq.current.frame                 ? 0
                        : end - g_seq.current.frame < uint64_t(INT_MAX) ? int(end - g_seq.current.frame)
                                                                    : INT_MAX;
  }
  return state;
}

void RenderLocked(float* left, float* right, int frames) {
  if (!g_seq.synth || g_seq.flushing || !g_seq.accepting) {
    // Nothing to hear: no synth, tails still being run out (a renderer of
    // our own never gets here then), or the output is closing.
    memset(left, 0, sizeof(float) * frames);
    memset(right, 0, sizeof(float) * frames);
    g_seq.renderedFrames += uint64_t(frames);
    return;
  }
  SendBudget budget;
  int done = 0;
  for (;;) {
    AdvanceLocked(&budget);
    if (done >= frames) break;
    int chunk = frames - done;
    if (g_seq.current.active) {
      uint64_t until = g_seq.current.hasNext ? g_seq.current.next.frame : g_seq.current.song->endFrame;
      // An event that is late (the budget ran out) leaves the block whole.
      if (until > g_seq.current.frame && until - g_seq.current.frame < uint64_t(chunk))
        chunk = int(until - g_seq.current.frame);
    }
    fluid_synth_write_float(g_seq.synth, chunk, left, done, 1, right, done, 1);
    if (g_seq.current.active) g_seq.current.frame += chunk;
    g_seq.renderedFrames += uint64_t(chunk);
    done += chunk;
  }
}

}  // namespace

RenderState SeqRender(float* left, float* right, int frames, BlockSink sink, void* context,
                      RenderMode mode) {
  RenderState state;
  if (mode == kRenderLook) {
    std::lock_guard<std::mutex> lock(g_seq.lock);
    return StateLocked(g_seq.cutPending);
  }
  // The ends a Stop or Play queued come first: their callers wait for them.
  DeliverEnds();
  RunOutTails();
  {
    LetCallersIn();
    std::lock_guard<std::mutex> lock(g_seq.lock);
    bool cut = g_seq.cutPending;
    g_seq.cutPending = false;
    state = StateLocked(cut);
    // Held: the sink starts its time afresh, and renders from there.
    if (cut && mode == kRenderHoldAtCut) return state;
    RenderLocked(left, right, frames);
    if (sink) sink(left, right, frames, context);
  }
  DeliverEnds();
  // As things stand once the callbacks are done (one may have played the
  // next song).
  std::lock_guard<std::mutex> lock(g_seq.lock);
  return StateLocked(state.cut);
}

void PreloadSong(const Song* song) {
  if (song) SynthPinPresets(song->presets, false);
}

int Play(const Song* song, EndCallback callback, void* context) {
  if (!song) return 0;
  void (*revive)() = g_seq.revive.load();
  if (revive) revive();
  // Its samples are read now, not while it sounds (at once when it was
  // preloaded).
  SynthPinPresets(song->presets, true);
  uint64_t sequence = 0;
  int id = 0;
  {
    CallerLock caller;
    if (!g_seq.synth || !g_seq.accepting) return 0;
    bool stoppedOne = g_seq.current.active;
    if (stoppedOne) sequence = QueueEndLocked(kEndStopped);
    CutUnlessFollowingLocked(stoppedOne);
    SilenceLocked();
    g_seq.lastId = g_seq.lastId == INT_MAX ? 1 : g_seq.lastId + 1;
    id = g_seq.lastId;
    g_seq.current = Playback();
    g_seq.current.active = true;
    g_seq.current.id = id;
    g_seq.current.song = song;
    g_seq.current.callback = callback;
    g_seq.current.context = context;
    g_seq.current.hasNext = NextSongEvent(song, &g_seq.current.cursor, &g_seq.current.next);
    LogSent(g_seq.renderedFrames, "open");
  }
  WakeOutput();
  WaitDelivered(sequence);
  return id;
}

void Stop(int playbackId) {
  uint64_t sequence = 0;
  {
    CallerLock caller;
    if (!g_seq.current.active || g_seq.current.id != playbackId) return;
    sequence = QueueEndLocked(kEndStopped);
    g_seq.cutPending = true;
    g_seq.awaitingFollower = false;
    SilenceLocked();
  }
  WakeOutput();
  WaitDelivered(sequence);
}

uint64_t SeqRenderedFrames() {
  std::lock_guard<std::mutex> lock(g_seq.lock);
  return g_seq.renderedFrames;
}

bool IsPlaying(int playbackId) {
  CallerLock caller;
  return g_seq.current.active && g_seq.current.id == playbackId;
}

void SetMasterGainDb(double db) {
  CallerLock caller;
  if (db != db) return;  // NaN: keep the gain
  g_seq.gainDb = db;
  if (g_seq.synth) fluid_synth_set_gain(g_seq.synth, GainForDb(db));
}

// Between tests: nothing plays and the gain is back at unity.
void ResetForTests() {
  uint64_t sequence = 0;
  {
    plat_sound::CallerLock caller;
    if (g_seq.current.active) {
      sequence = plat_sound::QueueEndLocked(plat_sound::kEndStopped);
      g_seq.cutPending = true;
      plat_sound::SilenceLocked();
    }
  }
  plat_sound::WakeOutput();
  plat_sound::WaitDelivered(sequence);
  plat_sound::SetMasterGainDb(0);
}

}  // namespace plat_sound
