// Listens to a PulseAudio source (a null sink's monitor) with a short record
// latency, on a thread of its own, and keeps when each small block was
// played: the time it arrived less the time it spent in the server. For the
// time from PLAY or STOP to what the server plays.
#pragma once

#include <string>

namespace bench {

// Starts listening to `source`; false (with a message) when it cannot.
bool StartListening(const char* source);
void StopListening();
// The time (bench::Now's clock) of the first block after `from` with a
// sample above kSilence; negative when none came within `seconds`.
double FirstSoundAfter(double from, double seconds);
// The time of the first block after `from` from which on everything is at
// or below kSilence for `quietSeconds`; negative when none within `seconds`.
double SilenceAfter(double from, double quietSeconds, double seconds);

}  // namespace bench
