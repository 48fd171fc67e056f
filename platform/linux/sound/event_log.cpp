// The record of what the sequencer hands the synthesizer, for tests only
// (switched on through the test hooks; off, each call costs one check):
// every event sent, each playback's start and its end, with the sound
// core's clock (frames rendered) as its time.
#include <atomic>
#include <mutex>

#include "platform/linux/sound/event_log.h"
#include "platform/linux/sound/song.h"

namespace plat_sound {
namespace {

// Its own lock: a sink taken away (its file closed) is never called after.
std::mutex g_sinkLock;
std::atomic<bool> g_on{false};
SentEventSink g_sink = nullptr;
void* g_sinkContext = nullptr;

}  // namespace

void SetSentEventSink(SentEventSink sink, void* context) {
  std::lock_guard<std::mutex> lock(g_sinkLock);
  g_sink = sink;
  g_sinkContext = context;
  g_on = sink != nullptr;
}

void LogSent(uint64_t frame, const char* what, const uint8_t* bytes, size_t size) {
  if (!g_on) return;
  std::lock_guard<std::mutex> lock(g_sinkLock);
  if (g_sink) g_sink(g_sinkContext, frame, what, bytes, size);
}

void LogPlaybackEnd(uint64_t frame, bool stopped) {
  if (stopped) LogSent(frame, "reset");
  LogSent(frame, "close");
}

void LogSentEvent(uint64_t frame, const Song* song, const SongEvent& e) {
  if (!g_on) return;
  if (e.status == 0xF0) {
    // The synthesizer is handed the bytes between F0 and F7.
    LogSent(frame, "long", song->stream.data() + e.sysexOffset, e.sysexLength);
    return;
  }
  const uint8_t bytes[3] = {e.status, e.data1, e.data2};
  const int kind = e.status & 0xF0;
  LogSent(frame, "short", bytes, kind == 0xC0 || kind == 0xD0 ? 2 : 3);
}

}  // namespace plat_sound
