// engine_mci/: sonrel_v2's playback engine on one MCI sequencer device; may
// include platform/win32.h only, nothing of the player.
//
// One device record, opened anew for every song. Its operations fill the
// player's engine table (sonrel_v2's binding in apps/).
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
// A song end is an MM_MCINOTIFY whose code is MCI_NOTIFY_SUCCESSFUL; an
// aborted or superseded play notifies too, and is no end.
int MciIsSongEnd(WPARAM notifyCode);
