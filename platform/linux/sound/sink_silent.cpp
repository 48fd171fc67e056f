// The silent sink (SONREL_AUDIO=none): heard by nobody, still in real time,
// so songs end when they would be heard to end.
#include <algorithm>

#include "platform/linux/sound/sequencer.h"
#include "platform/linux/sound/sink.h"
#include "platform/linux/sound/song.h"

namespace plat_sound {
namespace {

constexpr int kClockBlock = 256;
// The approach to a song's end: rendered apart from the burst before it,
// which is done by then (a second of frames takes tens of milliseconds).
constexpr int kEndApproach = kSampleRate / 10;
// The least time from a song's start to its end (12 ms): a song of no
// length is paced as one of a couple of blocks, so that a list of them in a
// repeat mode leaves the machine near idle instead of spinning a core.
constexpr int kLeastSongFrames = 2 * kClockBlock;

bool SilentOpen(const char*, bool) { return true; }

// Wakes seldom: up to a second of frames in one burst once their time has
// passed, since a thread that wakes a few hundred times a second pays for
// every wake in the synthesizer's own work (cold caches). A Play or Stop
// wakes it, and its time starts afresh there (the frames of the burst it
// came in, stale now, are dropped), so a song's first frame is never before
// its Play.
void SilentLoop() {
  float left[kClockBlock], right[kClockBlock];
  SinkClock::time_point origin = SinkClock::now();
  uint64_t rendered = 0;  // frames since origin
  while (ClockRunning()) {
    ClockTakeNudge();
    // A song that ends where it starts ends kLeastSongFrames after its
    // start at the earliest.
    RenderState look = SeqRender(left, right, 0, nullptr, nullptr, kRenderLook);
    if (!look.cut && look.framesToEnd == 0 && rendered < kLeastSongFrames) {
      if (!ClockSleepUntil(ClockAfter(origin, kLeastSongFrames))) continue;
      rendered = kLeastSongFrames;
    }
    // The new song's first events go with the first render after a cut.
    RenderState state = SeqRender(left, right, 0, nullptr, nullptr, kRenderHoldAtCut);
    if (state.cut) {
      origin = SinkClock::now();
      rendered = 0;
      continue;
    }
    // The end is announced once its block is rendered, and a burst takes a
    // while to render: the last bursts before a song's end are short ones,
    // the block that ends it a small one of its own.
    int toEnd = state.framesToEnd;
    int frames = toEnd > kEndApproach + kClockBlock ? std::min(kSampleRate, toEnd - kEndApproach)
                 : toEnd > kClockBlock              ? toEnd - kClockBlock
                                                    : toEnd;
    if (frames == 0) continue;  // a song that ends where it starts: the next render ends it
    if (!ClockSleepUntil(ClockAfter(origin, rendered + uint64_t(frames)))) continue;
    for (int done = 0; done < frames;) {
      int chunk = std::min(frames - done, kClockBlock);
      if (SeqRender(left, right, chunk, nullptr, nullptr, kRenderHoldAtCut).cut) {
        origin = SinkClock::now();
        rendered = 0;
        break;
      }
      done += chunk;
      rendered += uint64_t(chunk);
    }
  }
}

void SilentClose(bool) {}

}  // namespace

extern const Sink kSilentSink = {"none", SilentOpen, SilentLoop, SilentClose, nullptr, nullptr, nullptr};

}  // namespace plat_sound
