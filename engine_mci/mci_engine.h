// The MCI engine of sonrel_v2: one device record, opened anew for every
// song. Its five operations fill the player's engine table (apps/).
#pragma once

#include "engine_mci/mci_device.h"
#include "platform/win32.h"

extern MciDevice playerDevice;

// Keeps the window that every play names for its song end; always 0.
int MciStart(HWND window);
// Closes the device, opens it on `path` and plays it from the start.
void MciPlayFile(const char* path, int byUser);
// Plays the open device again from position 0.
void MciReplay();
// Stop and Shutdown both close the device if it is open.
void MciStop();
void MciShutdown();
