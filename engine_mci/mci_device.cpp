// The device record's three operations. Every platform call is
// mciSendCommandA; results other than the open's are not looked at.
#include "engine_mci/mci_device.h"

#include <string.h>

// The two parameter blocks, in static storage; each is zeroed and filled in
// just before it is sent, and MCI takes what it needs during the call.
static MCI_OPEN_PARMSA openBlock;
static MCI_PLAY_PARMS playBlock;

void OpenMciDevice(MciDevice* device) {
  if (device->isOpen == 1) return;
  memset(&openBlock, 0, sizeof(openBlock));
  openBlock.lpstrDeviceType = "sequencer";
  openBlock.lpstrElementName = device->path;
  MCIERROR result = mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_WAIT,
                                    (DWORD_PTR)&openBlock);
  device->isOpen = (result == 0) ? 1 : 0;
  device->deviceId = openBlock.wDeviceID;
}

void CloseMciDevice(MciDevice* device) {
  if (device->isOpen == 0) return;
  mciSendCommandA(device->deviceId, MCI_STOP, MCI_WAIT, 0);
  mciSendCommandA(device->deviceId, MCI_CLOSE, MCI_WAIT, 0);
  device->isOpen = 0;  // closed whatever the two commands returned
}

void PlayMciDevice(MciDevice* device, HWND window) {
  if (device->isOpen == 0) return;  // no play, so no song end will follow
  memset(&playBlock, 0, sizeof(playBlock));
  playBlock.dwFrom = 0;
  playBlock.dwCallback = (DWORD_PTR)window;
  // From 0, so that Replay restarts a finished song on the open device.
  mciSendCommandA(device->deviceId, MCI_PLAY, MCI_NOTIFY | MCI_FROM, (DWORD_PTR)&playBlock);
}
