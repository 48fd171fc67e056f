// Fixtures for the media tests: small MIDI files (through smf_writer/), a
// scratch directory per test, a window that records MM_MCINOTIFY, waits on
// the renderer's clock, and a WAV reader.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/win32.h"

namespace media_test {

typedef std::vector<uint8_t> Bytes;

// The identifiers a program passes; the programs define these themselves.
extern const GUID kClsidPerformance;
extern const GUID kIidPerformance2;
extern const GUID kClsidLoader;
extern const GUID kIidLoader;
extern const GUID kClsidSegment;
extern const GUID kIidSegment2;
extern const GUID kGuidNotificationSegment;
extern const GUID kGuidStandardMidiFile;
extern const GUID kGuidDownload;
extern const GUID kGuidUnload;
extern const GUID kGuidPerfMasterVolume;

// One held note of `milliseconds` on a sustaining organ, at 120 beats per
// minute with 500 ticks per quarter note (one tick a millisecond). Format 1
// puts the tempo in a track of its own.
Bytes SongOf(int milliseconds, int format = 0);
const int kSongDivision = 500;
// A RIFF RMID file wrapping a Standard MIDI File.
Bytes RmidOf(const Bytes& midi);

// A fresh directory under SONREL_TEST_DATA for the running test.
std::string ScratchDir();
// Writes `bytes` to `name` in the scratch directory; returns the Windows path.
std::string WriteScratchFile(const std::string& name, const Bytes& bytes);

// A top-level window whose MM_MCINOTIFY messages are kept, in order.
struct Notification {
  WPARAM code;
  LPARAM device;
};
HWND NotifyWindow();
std::vector<Notification>& Notifications();
// Pumps the window thread until `count` notifications arrived or 10 s passed.
bool WaitForNotifications(size_t count);
// Pumps for `milliseconds` of the wall clock: for waits with no sound
// output open, where nothing renders.
void PumpFor(int milliseconds);
// Pumps until the sound core has rendered `seconds` more of sound (its own
// clock, which a loaded machine slows down with the sound), long enough for
// a stale end to show up; false when it did not within 20 s.
bool PumpWhileRendering(double seconds);

// The sounding stretch of a 16-bit WAV file: from the first to the last
// 10 ms window whose level reaches a tenth of the loudest window's.
struct WavSound {
  bool read;
  double totalSeconds;
  double soundSeconds;
  double peakLevel;  // RMS of the loudest window, 0..1
};
WavSound AnalyseWav(const std::string& hostPath);

}  // namespace media_test
