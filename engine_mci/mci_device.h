// One MCI sequencer device: opened on a MIDI file's path, played from the
// start with notification to a window, stopped and closed.
#pragma once

#include "platform/win32.h"

#define MCI_PATH_SIZE 512

struct MciDevice {
  MCIDEVICEID deviceId;      // meaningful only while isOpen is 1
  int isOpen;                // 1 after a successful open
  char path[MCI_PATH_SIZE];  // the element the next open names
};

// Opens the record's path on the "sequencer" device type unless it is open.
void OpenMciDevice(MciDevice* device);
// Stops and closes the device if it is open.
void CloseMciDevice(MciDevice* device);
// Plays the open device from position 0; MCI reports the end to `window`.
void PlayMciDevice(MciDevice* device, HWND window);
