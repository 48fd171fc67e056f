// What the in-process benchmark harnesses share: the monotonic clock, Windows
// paths, launching this program again to time its start and its end, and
// reading the WAV sink's samples.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace bench {

// Seconds on the monotonic clock, which every process on the machine shares.
double Now();
// The path as the programs see it (Z:\...).
std::string WindowsPath(const std::string& hostPath);
// Prints one figure: "RESULT name value".
void Report(const char* name, double value);

// Runs this program again with `mode` as its argument and returns the
// seconds from the launch to the stamp the child writes with Stamp(), or
// with `toExit` from the stamp to the child's end. Negative on failure.
double TimeChild(const char* self, const char* mode, bool toExit);
// In a child started by TimeChild: hands the time now to the parent.
void Stamp();

// The samples of a 16-bit stereo WAV file written so far, as the larger of
// each frame's two channels' magnitudes. Empty when there is none yet.
std::vector<uint16_t> WavLevels(const std::string& hostPath);
const int kSampleRate = 44100;
// A level above this is sound; at or below, silence (what rings on for a few
// milliseconds after all sound off stays under it).
const int kSilence = 32;

}  // namespace bench
