// PlayerEngine bound to one MCI device, opened anew for every song.
#include "engine_mci/mci_engine.h"

#include "player/player_engine.h"
#include "player/player_state.h"

MciDevice playerDevice;

// Every play names the shell's main window, so no set-up is needed.
int Start(HWND) { return 0; }

void PlayFile(const char* path, int) {
  CloseMciDevice(&playerDevice);
  // At most 511 bytes and the NUL; the shell's paths always fit.
  int length = 0;
  while (path[length] != 0 && length < MCI_PATH_SIZE - 1) {
    playerDevice.path[length] = path[length];
    length++;
  }
  playerDevice.path[length] = 0;
  OpenMciDevice(&playerDevice);
  PlayMciDevice(&playerDevice, mainWindow);
}

void Replay() { PlayMciDevice(&playerDevice, mainWindow); }

void Stop() { CloseMciDevice(&playerDevice); }

void Shutdown() { CloseMciDevice(&playerDevice); }
