// Any file handed to the MCI sequencer opens cleanly or fails with an MCI
// error; a play of what opened, its stop and close never crash.
#include <stdlib.h>

#include "fuzz/fuzz_files.h"
#include "platform/win32.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("SONREL_HEADLESS", "1", 1);
  setenv("SONREL_AUDIO", "none", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MCI_OPEN_PARMSA open = {};
  open.lpstrDeviceType = "sequencer";
  open.lpstrElementName = WriteScratchFile(data, size);
  if (mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_WAIT, (DWORD_PTR)&open) != 0)
    return 0;
  MCI_PLAY_PARMS play = {};
  mciSendCommandA(open.wDeviceID, MCI_PLAY, MCI_FROM, (DWORD_PTR)&play);
  mciSendCommandA(open.wDeviceID, MCI_STOP, MCI_WAIT, 0);
  mciSendCommandA(open.wDeviceID, MCI_CLOSE, MCI_WAIT, 0);
  return 0;
}
