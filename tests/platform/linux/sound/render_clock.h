// Waits on the sound core's own clock (the frames its renderer has
// rendered) instead of the wall clock: on a loaded machine the renderer may
// fall behind real time, and a fixed sleep then ends before the sound it
// waits for was made.
#pragma once

#include <stdint.h>

#include <chrono>
#include <thread>

#include "platform/linux/sound/sequencer.h"
#include "platform/linux/sound/song.h"

namespace render_clock {

inline uint64_t FramesOf(double seconds) { return uint64_t(seconds * plat_sound::kSampleRate + 0.5); }

// Whether the renderer reached frame `frame` of its clock within
// `boundSeconds` (a bound on a hang, not a timing).
inline bool WaitUntilFrame(uint64_t frame, int boundSeconds = 20) {
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(boundSeconds);
  while (plat_sound::SeqRenderedFrames() < frame) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Whether the renderer rendered `seconds` of sound more than it had when
// called (what it rendered is in a WAV output by then, header included).
inline bool WaitRendered(double seconds, int boundSeconds = 20) {
  return WaitUntilFrame(plat_sound::SeqRenderedFrames() + FramesOf(seconds), boundSeconds);
}

}  // namespace render_clock
