// Our sequencer: one playback at a time, its events sent to the synth from
// inside the rendering of each block (blocks are split at event frames), so
// the song's natural end is the time of its last event. End callbacks run on
// the rendering thread after the lock is released, exactly once each.
#include <limits.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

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
  size_t next = 0;     // its next event
};

struct PendingEnd {
  EndCallback callback;
  void* context;
  int id;
  EndReason reason;
  uint64_t sequence;
};

std::mutex g_lock;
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
      fluid_synth_sysex(g_synth, reinterpret_cast<const char*>(song->sysex.data() + e.sysexOffset),
                        int(e.sysexLength), nullptr, nullptr, nullptr, 0);
      break;
  }
}

// All sound off at once, and the channels back to their defaults so the
// next song inherits nothing. Voices stop at once, but the reverb and chorus
// keep ringing from their delay lines: silence is run through them with
// their output muted until a look at their output finds it below the last
// bit of 16-bit sound (a few milliseconds of work).
void SilenceLocked() {
  constexpr int kScratch = 4096;
  constexpr float kSilent = 1.0f / 65536;
  static float scratchLeft[kScratch], scratchRight[kScratch];
  if (g_silent) return;
  fluid_synth_all_sounds_off(g_synth, -1);
  fluid_synth_system_reset(g_synth);
  double reverbLevel = 0, chorusLevel = 0;
  fluid_synth_get_reverb_group_level(g_synth, -1, &reverbLevel);
  fluid_synth_get_chorus_group_level(g_synth, -1, &chorusLevel);
  for (int round = 0; round < 12; round++) {  // at most 3 s of tail
    fluid_synth_set_reverb_group_level(g_synth, -1, 0);
    fluid_synth_set_chorus_group_level(g_synth, -1, 0);
    for (int frames = 0; frames < kSampleRate / 4; frames += kScratch)
      fluid_synth_write_float(g_synth, kScratch, scratchLeft, 0, 1, scratchRight, 0, 1);
    fluid_synth_set_reverb_group_level(g_synth, -1, reverbLevel);
    fluid_synth_set_chorus_group_level(g_synth, -1, chorusLevel);
    fluid_synth_write_float(g_synth, 256, scratchLeft, 0, 1, scratchRight, 0, 1);
    float peak = 0;
    for (int i = 0; i < 256; i++) peak = std::max(peak, std::max(fabsf(scratchLeft[i]), fabsf(scratchRight[i])));
    if (peak < kSilent) break;
  }
  g_silent = true;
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
    g_deliveredSequence = end.sequence;
    g_delivered.notify_all();
  }
  g_delivering = false;
}

// Waits until the renderer has called the callback queued as `sequence`.
// From inside a callback the wait would never end: the end is delivered
// right after the running callback returns.
void WaitDelivered(uint64_t sequence) {
  if (sequence == 0 || t_inCallback) return;
  std::unique_lock<std::mutex> lock(g_lock);
  g_delivered.wait(lock, [&] { return g_deliveredSequence >= sequence; });
}

// Sends the events that are due and ends the playback at its last event.
void AdvanceLocked() {
  if (!g_current.active) return;
  const Song* song = g_current.song;
  const size_t count = song->events.size();
  while (g_current.next < count && song->events[g_current.next].frame <= g_current.frame)
    SendEvent(song, song->events[g_current.next++]);
  if (g_current.next >= count && g_current.frame >= song->endFrame) {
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

void SeqShutDown() {
  uint64_t sequence = 0;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    g_accepting = false;
    if (g_current.active) {
      sequence = QueueEndLocked(kEndStopped);
      SilenceLocked();
    }
  }
  OutputNudge();
  WaitDelivered(sequence);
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

void RenderLocked(float* left, float* right, int frames) {
  if (!g_synth) {
    memset(left, 0, sizeof(float) * frames);
    memset(right, 0, sizeof(float) * frames);
    return;
  }
  int done = 0;
  for (;;) {
    AdvanceLocked();
    if (done >= frames) break;
    int chunk = frames - done;
    if (g_current.active) {
      const Song* song = g_current.song;
      uint64_t until =
          g_current.next < song->events.size() ? song->events[g_current.next].frame : song->endFrame;
      if (until - g_current.frame < uint64_t(chunk)) chunk = int(until - g_current.frame);
    }
    fluid_synth_write_float(g_synth, chunk, left, done, 1, right, done, 1);
    if (g_current.active) g_current.frame += chunk;
    g_renderedFrames += uint64_t(chunk);
    done += chunk;
  }
}

}  // namespace

void SeqRender(float* left, float* right, int frames, BlockSink sink, void* context, bool* cut) {
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (cut) *cut = g_cutPending;
    g_cutPending = false;
    RenderLocked(left, right, frames);
    if (sink) sink(left, right, frames, context);
  }
  DeliverEnds();
}

bool SeqRenderUnlessCut(float* left, float* right, int frames) {
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_cutPending) return false;
    RenderLocked(left, right, frames);
  }
  DeliverEnds();
  return true;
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
    std::lock_guard<std::mutex> lock(g_lock);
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
    LogSent(g_renderedFrames, "open");
  }
  OutputNudge();
  WaitDelivered(sequence);
  return id;
}

void Stop(int playbackId) {
  uint64_t sequence = 0;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_current.active || g_current.id != playbackId) return;
    sequence = QueueEndLocked(kEndStopped);
    g_cutPending = true;
    g_awaitingFollower = false;
    SilenceLocked();
  }
  OutputNudge();
  WaitDelivered(sequence);
}

bool SeqCutPending() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_cutPending;
}

int SeqFramesToEnd() {
  std::lock_guard<std::mutex> lock(g_lock);
  if (!g_current.active || !g_synth) return INT_MAX;
  uint64_t end = g_current.song->endFrame;
  if (end <= g_current.frame) return 0;
  return end - g_current.frame < uint64_t(INT_MAX) ? int(end - g_current.frame) : INT_MAX;
}

bool SeqAwaitingFollower() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_awaitingFollower && g_accepting;
}

uint64_t SeqRenderedFrames() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_renderedFrames;
}

bool IsPlaying(int playbackId) {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_current.active && g_current.id == playbackId;
}

void SetMasterGainDb(double db) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (db != db) return;  // NaN: keep the gain
  g_gainDb = db;
  if (g_synth) fluid_synth_set_gain(g_synth, GainForDb(db));
}

// Between tests: nothing plays and the gain is back at unity.
void ResetForTests() {
  uint64_t sequence = 0;
  {
    std::lock_guard<std::mutex> lock(plat_sound::g_lock);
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
