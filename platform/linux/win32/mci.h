// The MCI part (platform/linux/media, on the layer's sound core): the
// "sequencer" device that plays a Standard MIDI File.
//
// Implemented:
//  [x] mciSendCommandA with MCI_OPEN (MCI_OPEN_ELEMENT, with
//      MCI_OPEN_TYPE "sequencer" or a MIDI file's extension), MCI_PLAY
//      (MCI_FROM 0, MCI_NOTIFY, MCI_WAIT), MCI_STOP and MCI_CLOSE
//  [x] MM_MCINOTIFY to the callback window with MCI_NOTIFY_SUCCESSFUL,
//      MCI_NOTIFY_SUPERSEDED, MCI_NOTIFY_ABORTED or MCI_NOTIFY_FAILURE
//  [x] the error codes below (a missing file, a file that is no MIDI file,
//      no sound output)
//
// Left out:
//  [ ] every other device type, device types and elements given by id,
//      playing from anywhere but 0, MCI_TO, MCI_SEEK, MCI_STATUS, MCI_SET,
//      pausing, and the string interface (mciSendStringA)
//  [ ] aliases: MCI_OPEN_ALIAS is accepted and the alias ignored
//  [ ] mciGetErrorStringA
#pragma once

#include "platform/linux/win32/base.h"

// The notification the MCI device posts to its callback window.
#define MM_MCINOTIFY 0x03B9

typedef UINT MCIDEVICEID;
typedef DWORD MCIERROR;

#define MCI_OPEN 0x0803
#define MCI_CLOSE 0x0804
#define MCI_PLAY 0x0806
#define MCI_STOP 0x0808

#define MCI_NOTIFY 0x00000001L
#define MCI_WAIT 0x00000002L
#define MCI_FROM 0x00000004L
#define MCI_TO 0x00000008L
#define MCI_OPEN_ELEMENT 0x00000200L
#define MCI_OPEN_ALIAS 0x00000400L
#define MCI_OPEN_TYPE 0x00002000L

#define MCI_NOTIFY_SUCCESSFUL 0x0001
#define MCI_NOTIFY_SUPERSEDED 0x0002
#define MCI_NOTIFY_ABORTED 0x0004
#define MCI_NOTIFY_FAILURE 0x0008

#define MCIERR_BASE 256
#define MCIERR_INVALID_DEVICE_ID (MCIERR_BASE + 1)
#define MCIERR_UNRECOGNIZED_COMMAND (MCIERR_BASE + 5)
#define MCIERR_HARDWARE (MCIERR_BASE + 6)
#define MCIERR_INVALID_DEVICE_NAME (MCIERR_BASE + 7)
#define MCIERR_OUT_OF_MEMORY (MCIERR_BASE + 8)
#define MCIERR_DEVICE_OPEN (MCIERR_BASE + 9)
#define MCIERR_CANNOT_LOAD_DRIVER (MCIERR_BASE + 10)
#define MCIERR_INVALID_FILE (MCIERR_BASE + 40)
#define MCIERR_FILE_NOT_FOUND (MCIERR_BASE + 19)
#define MCIERR_DEVICE_NOT_READY (MCIERR_BASE + 20)
#define MCIERR_NULL_PARAMETER_BLOCK (MCIERR_BASE + 41)
#define MCIERR_UNSUPPORTED_FUNCTION (MCIERR_BASE + 18)
#define MCIERR_SEQ_NOMIDIPRESENT (MCIERR_BASE + 87)

typedef struct tagMCI_OPEN_PARMSA {
  DWORD_PTR dwCallback;
  MCIDEVICEID wDeviceID;
  LPCSTR lpstrDeviceType;
  LPCSTR lpstrElementName;
  LPCSTR lpstrAlias;
} MCI_OPEN_PARMSA;

typedef struct tagMCI_PLAY_PARMS {
  DWORD_PTR dwCallback;
  DWORD dwFrom;
  DWORD dwTo;
} MCI_PLAY_PARMS;

#ifdef __cplusplus
extern "C" {
#endif

MCIERROR WINAPI mciSendCommandA(MCIDEVICEID device, UINT message, DWORD_PTR flags,
                                DWORD_PTR parameters);

#ifdef __cplusplus
}
#endif
