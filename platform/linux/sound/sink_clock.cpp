// The clock the sinks' threads run on: the output starts and stops it and
// passes on each Play or Stop; a clock loop sleeps on it until its next
// block is due, a Play or Stop, or the end of the sink. Also which threads
// render, since those must not open, close or revive the output.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/linux/sound/sink.h"
#include "platform/linux/sound/song.h"

namespace plat_sound {
namespace {

struct ClockState {
  std::mutex wakeLock;
  std::condition_variable wake;
  bool nudged = false;  // a Play or Stop came since the last look
  std::atomic<bool> running{false};
};
ClockState g_clock;

thread_local bool t_rendering = false;

}  // namespace

bool OnRendererThread() { return t_rendering; }
void MarkRendererThread() { t_rendering = true; }

void ClockStart() { g_clock.running.store(true); }

void ClockStop() {
  {
    std::lock_guard<std::mutex> lock(g_clock.wakeLock);
    g_clock.running.store(false);
  }
  g_clock.wake.notify_all();
}

void ClockNudge() {
  {
    std::lock_guard<std::mutex> lock(g_clock.wakeLock);
    g_clock.nudged = true;
  }
  g_clock.wake.notify_all();
}

bool ClockTakeNudge() {
  std::lock_guard<std::mutex> lock(g_clock.wakeLock);
  bool nudged = g_clock.nudged;
  g_clock.nudged = false;
  return nudged;
}

bool ClockSleepUntil(SinkClock::time_point until) {
  std::unique_lock<std::mutex> lock(g_clock.wakeLock);
  return !g_clock.wake.wait_until(lock, until, [] { return g_clock.nudged || !g_clock.running.load(); });
}

bool ClockRunning() { return g_clock.running.load(); }

SinkClock::time_point ClockAfter(SinkClock::time_point origin, uint64_t frames) {
  return origin + std::chrono::nanoseconds((frames * 1000000000ull + kSampleRate - 1) / kSampleRate);
}

}  // namespace plat_sound
