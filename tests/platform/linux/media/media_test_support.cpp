/*
 * Gives the media tests their input and measures what comes out. SongOf builds MIDI bytes,
 * WriteScratchFile stores them in the folder ScratchDir keeps for the running test, and the
 * Windows path it returns can be handed to a player. Notifications come back through the window
 * from NotifyWindow, whose procedure fills one shared list that WaitForNotifications polls while
 * it pumps messages. AnalyseWav stands apart from that path: it reads a rendered file by its host
 * path and reduces it to a level and two durations.
 */
#include "tests/platform/linux/media/media_test_support.h"

#include "tests/support/scratch_files.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "platform/linux/plat_text.h"
#include "platform/testhooks.h"
#include "smf_writer/smf_writer.h"
#include "tests/platform/linux/sound/render_clock.h"

namespace media_test {

// The extern declarations in the header give these constants external linkage; without them a
// const at namespace scope is private to its source file and the tests would not link.
const GUID kClsidPerformance = {0xD2AC2881, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
const GUID kIidPerformance2 = {0x6FC2CAE0, 0xBC78, 0x11D2, {0xAF, 0xA6, 0x00, 0xAA, 0x00, 0x24, 0xD8, 0xB6}};
const GUID kClsidLoader = {0xD2AC2892, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
const GUID kIidLoader = {0x2FFAACA2, 0x5DCA, 0x11D2, {0xAF, 0xA6, 0x00, 0xAA, 0x00, 0x24, 0xD8, 0xB6}};
const GUID kClsidSegment = {0xD2AC2882, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
const GUID kIidSegment2 = {0xD38894D1, 0xC052, 0x11D2, {0x87, 0x2F, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
const GUID kGuidNotificationSegment = {0xD2AC2899, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
const GUID kGuidStandardMidiFile = {0x06621075, 0xE92E, 0x11D1, {0xA8, 0xC5, 0x00, 0xC0, 0x4F, 0xA3, 0x72, 0x6E}};
const GUID kGuidDownload = {0xD2AC28A7, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
const GUID kGuidUnload = {0xD2AC28A8, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
const GUID kGuidPerfMasterVolume = {0xD2AC28B1, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};

namespace {

// One note held for `milliseconds` ticks (one tick a millisecond).
smf::Track& HeldNote(smf::Track& track, int milliseconds) {
  // Drawbar organ: level while held, short release.
  return track.Program(0, 0, 16).NoteOn(0, 0, 60, 110).NoteOff(uint32_t(milliseconds), 0, 60);
}

// One list serves every window NotifyWindow makes, so the messages of two open windows would mix
// here in order of arrival.
std::vector<Notification> gNotifications;

// Run by hand, the tests still stay off the system's audio.
const int gSilentByDefault = setenv("SONREL_AUDIO", "none", 0);

LRESULT CALLBACK NotifyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == MM_MCINOTIFY) {
    gNotifications.push_back(Notification{wParam, lParam});
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Reads a little-endian number of up to four bytes, highest byte first: 44 AC 00 00 gives 0xAC44,
// which is 44100.
uint32_t Le(const uint8_t* p, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; i--) value = (value << 8) | p[i];
  return value;
}

}  // namespace

Bytes SongOf(int milliseconds, int format) {
  smf::Track tempo;
  // 500000 microseconds a beat over 500 ticks a beat make 1000 microseconds a tick, so a note-off
  // delta of 800 lasts 800 ms.
  tempo.Tempo(0, 500000);  // 120 beats a minute
  if (format == 0) return smf::File(0, kSongDivision, {HeldNote(tempo, milliseconds).End()});
  smf::Track notes;
  return smf::File(format, kSongDivision, {tempo.End(), HeldNote(notes, milliseconds).End()});
}

Bytes RmidOf(const Bytes& midi) { return smf::Rmid(midi); }

std::string ScratchDir() {
  // One folder for the running test, made at its first use.
  static std::string forTest, folder;
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "";
  // The empty check matters on a first call outside a test: the name is then empty and equals the
  // initial forTest, yet a folder must still be made.
  if (folder.empty() || name != forTest) {
    forTest = name;
    folder = MakeScratchDir("media");
  }
  return folder;
}

std::string WriteScratchFile(const std::string& name, const Bytes& bytes) {
  std::string host = ScratchDir() + "/" + name;
  FILE* file = fopen(host.c_str(), "wb");
  // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and this function
  // has to return a string.
  EXPECT_NE(file, nullptr) << host;
  if (file) {
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
  }
  std::string windows;
  EXPECT_TRUE(plat_text::HostPathToWindows(host, &windows)) << host;
  return windows;
}

HWND NotifyWindow() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = NotifyProc;
    windowClass.lpszClassName = "MediaTestNotify";
    RegisterClassA(&windowClass);
    registered = true;
  }
  // Drops what earlier windows received, so call this before starting the playback whose
  // notification is awaited.
  gNotifications.clear();
  HWND window = CreateWindowExA(0, "MediaTestNotify", "media test", WS_OVERLAPPED, 0, 0, 100,
                                100, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(window, nullptr);
  return window;
}

std::vector<Notification>& Notifications() { return gNotifications; }

bool WaitForNotifications(size_t count) {
  // The count is the total since NotifyWindow last cleared the list: after one message has
  // arrived, waiting for another takes a count of 2.
  return testhooks::PumpUntil([count] { return gNotifications.size() >= count; }, 10000);
}

void PumpFor(int milliseconds) {
  testhooks::PumpUntil([] { return false; }, milliseconds);
}

bool PumpWhileRendering(double seconds) {
  uint64_t until = plat_sound::SeqRenderedFrames() + render_clock::FramesOf(seconds);
  return testhooks::PumpUntil([until] { return plat_sound::SeqRenderedFrames() >= until; }, 20000);
}

WavSound AnalyseWav(const std::string& hostPath) {
  WavSound result = {false, 0, 0, 0};
  FILE* file = fopen(hostPath.c_str(), "rb");
  if (!file) return result;
  Bytes bytes;
  uint8_t buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  fclose(file);
  if (bytes.size() < 12 || memcmp(bytes.data(), "RIFF", 4) != 0 || memcmp(&bytes[8], "WAVE", 4) != 0)
    return result;
  uint32_t rate = 0, channels = 0, bits = 0;
  const uint8_t* samples = nullptr;
  size_t sampleBytes = 0;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    uint32_t size = Le(&bytes[at + 4], 4);
    size_t body = at + 8;
    if (memcmp(&bytes[at], "fmt ", 4) == 0 && body + 16 <= bytes.size()) {
      channels = Le(&bytes[body + 2], 2);
      rate = Le(&bytes[body + 4], 4);
      bits = Le(&bytes[body + 14], 2);
    } else if (memcmp(&bytes[at], "data", 4) == 0) {
      samples = &bytes[body];
      // A data size larger than what is left of the file is cut to the bytes present, so the
      // sample loop stays inside the buffer.
      sampleBytes = std::min<size_t>(size, bytes.size() - body);
    }
    // Chunks start at even offsets: a body of 5 bytes at 44 is followed by one padding byte, and
    // the next chunk begins at 50.
    at = body + size + (size & 1);
  }
  if (!samples || rate == 0 || channels == 0 || bits != 16) return result;
  size_t frames = sampleBytes / (2 * channels);
  size_t window = rate / 100;
  std::vector<double> levels;
  for (size_t start = 0; start + window <= frames; start += window) {
    double sum = 0;
    for (size_t i = start; i < start + window; i++)
      for (uint32_t c = 0; c < channels; c++) {
        int16_t s = int16_t(Le(samples + 2 * (i * channels + c), 2));
        sum += double(s) * s;
      }
    levels.push_back(sqrt(sum / (window * channels)) / 32768.0);
  }
  result.read = true;
  result.totalSeconds = double(frames) / rate;
  for (double level : levels) result.peakLevel = std::max(result.peakLevel, level);
  // A silent file counts as read, with no sounding time. Going on would set the threshold to 0,
  // and every window would then pass as sound.
  if (result.peakLevel <= 0) return result;
  long first = -1, last = -1;
  for (size_t i = 0; i < levels.size(); i++)
    if (levels[i] >= result.peakLevel / 10) {
      if (first < 0) first = long(i);
      last = long(i);
    }
  // Both end windows count, hence the 1: at 44100 Hz a window is 441 frames, and windows 10 to 89
  // give 80 * 441 / 44100 = 0.8 s.
  result.soundSeconds = double(last - first + 1) * window / rate;
  return result;
}

}  // namespace media_test
