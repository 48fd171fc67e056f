// How long sonrel_dm's engine Shutdown takes in its cases: with the
// notification thread answering the hand-shake, with no thread to answer,
// after a Start that failed before the thread, and with no Start at all.
// Runs headless on the silent sink; prints one line a case.
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "engine_dm/dm_engine.h"
#include "platform/testhooks.h"

namespace {

struct BenchCase {
  const char* name;
  const char* fault;  // made to fail during Start, "" for none
  bool start;
  double expectedMs;
};

const BenchCase kCases[] = {
    {"thread answers", "", true, 1000},
    {"no thread", "_beginthread", true, 8000},
    {"start failed early", "DirectSoundCreate", true, 500},
    {"no start", "", false, 500},
};

HWND BenchWindow() {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.lpszClassName = "ShutdownBench";
  RegisterClassA(&windowClass);
  return CreateWindowExA(0, "ShutdownBench", "bench", 0, 0, 0, 100, 100, NULL, NULL, NULL, NULL);
}

}  // namespace

int main() {
  setenv("SONREL_HEADLESS", "1", 0);
  setenv("SONREL_AUDIO", "none", 0);
  HWND window = BenchWindow();
  if (window == NULL) {
    fprintf(stderr, "no window\n");
    return 1;
  }
  printf("%-20s %10s %10s\n", "case", "measured", "expected");
  for (const BenchCase& c : kCases) {
    testhooks::ResetAll();
    if (c.fault[0]) testhooks::FailNext(c.fault);
    if (c.start) DmStart(window);
    auto begin = std::chrono::steady_clock::now();
    DmShutdown();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    printf("%-20s %8.0f ms %8.0f ms\n", c.name, ms, c.expectedMs);
    fflush(stdout);
  }
  return 0;
}
