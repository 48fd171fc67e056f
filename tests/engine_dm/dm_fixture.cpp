#include "tests/engine_dm/dm_fixture.h"

#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "platform/linux/plat_sound.h"
#include "platform/linux/plat_text.h"
#include "tests/support/player_shell_fixture.h"

int segmentEndsReceived;

std::string MidiBytesOfSize(size_t size) {
  std::string bare = FixtureMidi(0.2);
  // The text event adds its delta (1), FF 01 (2), a 3-byte length and the text.
  size_t text = size - bare.size() - 6;
  EXPECT_GE(text, (size_t)16384);
  EXPECT_LT(text, (size_t)2097152);
  std::string file = FixtureMidi(0.2, 0, text);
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

// In slices: some of what tests wait for (a notification freed) is no
// message at all.
bool WaitFor(const std::function<bool()>& done, int ms) { return PumpInSlices(done, ms); }

void EndEngineTest() {
  DmShutdown();
  testhooks::PumpMessages(0);
  // The layer keeps its sound output open for the process; close it so that
  // the process ends without it.
  plat_sound::CloseOutput();
}

void EngineDmTest::SetUp() {
  testhooks::ResetAll();
  dir = MakeScratchDir("engine-dm");
  ASSERT_NE(ProbeWindow(), nullptr);
  testhooks::PumpMessages(0);
  segmentEndsReceived = 0;
}

void EngineDmTest::TearDown() { EndEngineTest(); }

void EngineDmTest::StartEngine() {
  ASSERT_EQ(DmStart(ProbeWindow()), 0);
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
