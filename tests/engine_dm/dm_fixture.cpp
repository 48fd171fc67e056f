#include "tests/engine_dm/dm_fixture.h"

#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "platform/linux/plat_sound.h"
#include "platform/linux/plat_text.h"

int segmentEndsReceived;

std::string MakeScratchDir() {
  const char* base = getenv("SONREL_TEST_DATA");
  std::string root = base && *base ? base : "/tmp";
  std::string command = "mkdir -p '" + root + "'";
  if (system(command.c_str()) != 0) ADD_FAILURE() << "cannot make " << root;
  std::string pattern = root + "/engine-dm-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  if (!mkdtemp(buffer.data())) ADD_FAILURE() << "mkdtemp failed under " << root;
  return std::string(buffer.data());
}

void WriteHostFile(const std::string& hostPath, const std::string& bytes) {
  FILE* file = fopen(hostPath.c_str(), "wb");
  ASSERT_NE(file, nullptr) << hostPath;
  ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  fclose(file);
}

std::string WindowsPath(const std::string& hostPath) {
  std::string windows;
  EXPECT_TRUE(plat_text::HostPathToWindows(hostPath, &windows)) << hostPath;
  return windows;
}

static void PutVariable(std::string* out, unsigned long value) {
  unsigned char bytes[5];
  int count = 0;
  bytes[count++] = value & 0x7F;
  while ((value >>= 7) != 0) bytes[count++] = 0x80 | (value & 0x7F);
  while (count > 0) out->push_back((char)bytes[--count]);
}

static void PutBigEndian32(std::string* out, unsigned long value) {
  out->push_back((char)(value >> 24));
  out->push_back((char)(value >> 16));
  out->push_back((char)(value >> 8));
  out->push_back((char)value);
}

static std::string MidiWithText(double seconds, int format, size_t textLength) {
  // 480 ticks a quarter at 120 beats a minute: 960 ticks a second.
  unsigned long ticks = (unsigned long)(seconds * 960.0 + 0.5);
  if (ticks == 0) ticks = 1;
  std::string track;
  track += std::string("\x00\xFF\x51\x03\x07\xA1\x20", 7);  // tempo 500000 us a quarter
  if (textLength > 0) {
    track += std::string("\x00\xFF\x01", 3);  // a text event
    PutVariable(&track, textLength);
    track += std::string(textLength, 'x');
  }
  track += std::string("\x00\xC0\x00", 3);      // piano
  track += std::string("\x00\x90\x3C\x40", 4);  // middle C on
  PutVariable(&track, ticks);
  track += std::string("\x80\x3C\x00", 3);  // off
  track += std::string("\x00\xFF\x2F\x00", 4);
  std::string file("MThd\x00\x00\x00\x06\x00", 9);
  file.push_back((char)format);
  file += std::string("\x00\x01\x01\xE0", 4);  // one track, 480 ticks a quarter
  file += "MTrk";
  PutBigEndian32(&file, track.size());
  return file + track;
}

std::string MidiBytes(double seconds, int format) { return MidiWithText(seconds, format, 0); }

std::string MidiBytesOfSize(size_t size) {
  std::string bare = MidiWithText(0.2, 0, 0);
  // The text event adds its delta (1), FF 01 (2), a 3-byte length and the text.
  size_t text = size - bare.size() - 6;
  EXPECT_GE(text, (size_t)16384);
  EXPECT_LT(text, (size_t)2097152);
  std::string file = MidiWithText(0.2, 0, text);
  EXPECT_EQ(file.size(), size);
  return file;
}

static LRESULT CALLBACK ProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == 0x0800) {  // WM_SEGMENT_END
    segmentEndsReceived++;
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

HWND ProbeWindow() {
  // The layer's reset takes windows and classes down: made again after it.
  static HWND probe;
  if (probe != NULL && IsWindow(probe)) return probe;
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = ProbeProc;
  windowClass.lpszClassName = "EngineDmProbe";
  RegisterClassA(&windowClass);
  probe = CreateWindowExA(0, "EngineDmProbe", "probe", 0x00CA0000, 0, 0, 200, 100, NULL, NULL,
                          NULL, NULL);
  return probe;
}

bool WaitFor(const std::function<bool()>& done, int ms) {
  // Short slices: the pump sleeps until a message comes, but some of what
  // tests wait for (a notification freed) is no message at all.
  const int slice = 20;
  for (int waited = 0; waited < ms; waited += slice) {
    if (testhooks::PumpUntil(done, slice)) return true;
  }
  return done();
}

void EndEngineTest() {
  Shutdown();
  testhooks::PumpMessages(0);
  // The layer keeps its sound output open for the process; close it so that
  // the process ends without it.
  plat_sound::CloseOutput();
}

void EngineDmTest::SetUp() {
  testhooks::ResetAll();
  dir = MakeScratchDir();
  ASSERT_NE(ProbeWindow(), nullptr);
  testhooks::PumpMessages(0);
  segmentEndsReceived = 0;
}

void EngineDmTest::TearDown() { EndEngineTest(); }

void EngineDmTest::StartEngine() {
  ASSERT_EQ(Start(ProbeWindow()), 0);
  ASSERT_NE(performance, nullptr);
  ASSERT_NE(loader, nullptr);
}

std::string EngineDmTest::MakeFile(const std::string& name, const std::string& bytes) {
  std::string host = dir + "/" + name;
  WriteHostFile(host, bytes);
  return WindowsPath(host);
}

std::vector<long> EngineDmTest::ImageOffsets(int slot) {
  std::vector<long> offsets;
  for (const uint8_t* image : testhooks::LoaderImages())
    offsets.push_back((long)(image - segmentSlots[slot].blockData));
  return offsets;
}
