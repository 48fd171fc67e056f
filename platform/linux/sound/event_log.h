// The event log: what the sequencer sends the synthesizer, for the test
// hooks only. Calls nothing of the part.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/linux/sound/song.h"

namespace plat_sound {

// `what`: "open" (a playback starts), "short" or "long" (an event sent,
// its bytes), "reset" (a playback stopped: all sound off), "close" (a
// playback ended). Called with the sequencer's lock held.
typedef void (*SentEventSink)(void* context, uint64_t frame, const char* what, const uint8_t* bytes,
                              size_t size);
void SetSentEventSink(SentEventSink sink, void* context);
void LogSent(uint64_t frame, const char* what, const uint8_t* bytes = nullptr, size_t size = 0);
void LogSentEvent(uint64_t frame, const Song* song, const SongEvent& e);
// A stopped playback is silenced at once: "reset", then "close".
void LogPlaybackEnd(uint64_t frame, bool stopped);

}  // namespace plat_sound
