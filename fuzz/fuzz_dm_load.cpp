// Any file handed to the DirectMusic engine's slot loader gives a clean result
// code; what loads also plays and stops without fault.
#include <stdlib.h>

#include "engine_dm/dm_engine.h"
#include "engine_dm/dm_slots.h"
#include "fuzz/fuzz_files.h"

static HWND window;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("SONREL_HEADLESS", "1", 1);
  setenv("SONREL_AUDIO", "none", 1);
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.lpszClassName = "SonrelFuzz";
  RegisterClassA(&windowClass);
  window = CreateWindowExA(0, "SonrelFuzz", "fuzz", 0, 0, 0, 100, 100, NULL, NULL, NULL, NULL);
  if (DmStart(window) != 0) abort();
  // As a program does at WM_CLOSE: the notification thread must be gone
  // before the process takes its tables down.
  atexit([] { DmShutdown(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int result = LoadSlot(0, WriteScratchFile(data, size));
  if (result < 0 || result > 3) abort();
  PlaySlot(0);
  StopAll();
  MSG message;
  while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  return 0;
}
