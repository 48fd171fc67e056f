// The WAV sink (SONREL_AUDIO=wav:PATH): 16-bit stereo PCM at the synth's
// rate, written in real time in small blocks (a Stop reaches the file
// within one). The header's sizes are rewritten after every block, so the
// file is complete at any moment, also after the program was killed.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "platform/linux/sound/sequencer.h"
#include "platform/linux/sound/sink.h"
#include "platform/linux/sound/song.h"

namespace plat_sound {
namespace {

constexpr uint32_t kHeaderBytes = 44;
// The RIFF sizes are 32-bit: the data stops growing where they would wrap.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36 - 3;

constexpr int kClockBlock = 256;  // 5.8 ms: how soon a Stop reaches the file

struct WavFile {
  int fd = -1;
  uint64_t dataBytes = 0;
  bool failed = false;
};
WavFile g_wav;

void PutLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

bool WriteAll(const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(g_wav.fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

bool UpdateSizes() {
  uint8_t riff[4], data[4];
  PutLe32(riff, uint32_t(36 + g_wav.dataBytes));
  PutLe32(data, uint32_t(g_wav.dataBytes));
  return pwrite(g_wav.fd, riff, 4, 4) == 4 && pwrite(g_wav.fd, data, 4, 40) == 4;
}

void Fail(const char* what) {
  if (!g_wav.failed) fprintf(stderr, "sonrel: %s: %s; the sound goes on unrecorded\n", what, strerror(errno));
  g_wav.failed = true;
}

int16_t ToPcm(float v) {
  float s = v * 32767.0f;
  if (s > 32767.0f) return 32767;
  if (s < -32768.0f) return -32768;
  return int16_t(s >= 0 ? s + 0.5f : s - 0.5f);
}

void WavClose() {
  if (g_wav.fd < 0) return;
  if (!g_wav.failed) UpdateSizes();
  close(g_wav.fd);
  g_wav.fd = -1;
}

bool WavOpen(const char* path, bool) {
  WavClose();
  g_wav.fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (g_wav.fd < 0) {
    fprintf(stderr, "sonrel: cannot write the WAV file %s: %s\n", path, strerror(errno));
    return false;
  }
  uint8_t h[kHeaderBytes];
  memcpy(h, "RIFF", 4);
  PutLe32(h + 4, 36);
  memcpy(h + 8, "WAVEfmt ", 8);
  PutLe32(h + 16, 16);
  PutLe16(h + 20, 1);  // PCM
  PutLe16(h + 22, 2);
  PutLe32(h + 24, kSampleRate);
  PutLe32(h + 28, kSampleRate * 4);
  PutLe16(h + 32, 4);
  PutLe16(h + 34, 16);
  memcpy(h + 36, "data", 4);
  PutLe32(h + 40, 0);
  g_wav.dataBytes = 0;
  g_wav.failed = false;
  if (!WriteAll(h, sizeof h)) {
    fprintf(stderr, "sonrel: cannot write the WAV file %s: %s\n", path, strerror(errno));
    WavClose();
    return false;
  }
  return true;
}

void WavWrite(const float* left, const float* right, int frames, void*) {
  if (g_wav.fd < 0 || g_wav.failed) return;
  if (g_wav.dataBytes + uint64_t(frames) * 4 > kMaxDataBytes) {
    fprintf(stderr, "sonrel: the WAV file has reached its 4 GB limit; the sound goes on unrecorded\n");
    g_wav.failed = true;
    return;
  }
  uint8_t buffer[4 * 1024];
  int done = 0;
  while (done < frames) {
    int n = frames - done;
    if (n > 1024) n = 1024;
    for (int i = 0; i < n; i++) {
      uint16_t l = uint16_t(ToPcm(left[done + i]));
      uint16_t r = uint16_t(ToPcm(right[done + i]));
      PutLe16(buffer + 4 * i, l);
      PutLe16(buffer + 4 * i + 2, r);
    }
    if (!WriteAll(buffer, size_t(n) * 4)) return Fail("cannot write the WAV file");
    g_wav.dataBytes += uint64_t(n) * 4;
    done += n;
  }
  if (!UpdateSizes()) Fail("cannot update the WAV header");
}

// Each block once its time has passed.
void WavLoop() {
  float left[kClockBlock], right[kClockBlock];
  SinkClock::time_point origin = SinkClock::now();
  uint64_t rendered = 0;  // frames since origin
  while (ClockRunning()) {
    ClockTakeNudge();
    if (!ClockSleepUntil(ClockAfter(origin, rendered + kClockBlock))) continue;
    SeqRender(left, right, kClockBlock, WavWrite, nullptr);
    rendered += kClockBlock;
  }
}

void WavSinkClose(bool) { WavClose(); }

}  // namespace

extern const Sink kWavSink = {"wav:", WavOpen, WavLoop, WavSinkClose, nullptr, nullptr, nullptr};

}  // namespace plat_sound
