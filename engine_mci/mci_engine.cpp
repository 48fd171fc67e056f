// The MCI engine's operations on its one device record.
#include "engine_mci/mci_engine.h"

MciDevice playerDevice;

// The window MCI reports song ends to, from Start.
static HWND notifyWindow;

// Every play names the window, so there is nothing else to set up.
int MciStart(HWND window) {
  notifyWindow = window;
  return 0;
}

void MciPlayFile(const char* path, int) {
  CloseMciDevice(&playerDevice);
  // At most 511 bytes and the NUL; the shell's paths always fit.
  int length = 0;
  while (path[length] != 0 && length < MCI_PATH_SIZE - 1) {
    playerDevice.path[length] = path[length];
    length++;
  }
  playerDevice.path[length] = 0;
  OpenMciDevice(&playerDevice);
  PlayMciDevice(&playerDevice, notifyWindow);
}

void MciReplay() { PlayMciDevice(&playerDevice, notifyWindow); }

void MciStop() { CloseMciDevice(&playerDevice); }

void MciShutdown() { CloseMciDevice(&playerDevice); }

int MciIsSongEnd(WPARAM notifyCode) { return notifyCode == MCI_NOTIFY_SUCCESSFUL ? 1 : 0; }
