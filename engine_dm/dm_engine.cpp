// Set-up and shutdown of the DirectMusic engine, and its operations Start
// and Shutdown.
#include "engine_dm/dm_engine.h"

#include "engine_dm/dm_guids.h"
#include "engine_dm/dm_internal.h"
#include "engine_dm/dm_slots.h"

IDirectSound* directSound;
IDirectMusicPerformance* performance;
IDirectMusicLoader* loader;
HANDLE notifyEvent;
std::atomic<int32_t> runState(Idle);
HWND notifyWindow;

// Both in-process contexts, as the classes register themselves.
#define COM_CONTEXT (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)

int StartDirectSound(HWND window) {
  if (DirectSoundCreate(NULL, &directSound, NULL) != DS_OK) {
    directSound = NULL;  // nothing was made, nothing to release
    return 1;
  }
  // On failure the object stays for Shutdown to release.
  if (directSound->SetCooperativeLevel(window, DSSCL_NORMAL) != DS_OK) return 1;
  return 0;
}

int StartDirectMusic(HWND window) {
  runState.store(Idle);
  ResetSlotOffsets();
  notifyWindow = window;

  if (FAILED(CoInitialize(NULL))) return 1;
  if (FAILED(CoCreateInstance(CLSID_DirectMusicPerformance, NULL, COM_CONTEXT,
                              IID_IDirectMusicPerformance2, (void**)&performance))) {
    performance = NULL;
    return 1;
  }
  // No DirectMusic object of our own: the performance makes one and plays
  // through our DirectSound object.
  if (FAILED(performance->Init(NULL, directSound, window))) return 1;
  if (FAILED(performance->AddPort(NULL))) return 1;
  if (FAILED(CoCreateInstance(CLSID_DirectMusicLoader, NULL, COM_CONTEXT, IID_IDirectMusicLoader,
                              (void**)&loader))) {
    loader = NULL;
    return 1;
  }

  // Failures from here on only mean that song ends go unreported.
  performance->AddNotificationType(GUID_NOTIFICATION_SEGMENT);
  notifyEvent = CreateEventA(NULL, FALSE, FALSE, NULL);
  performance->SetNotificationHandle(notifyEvent, 0);
  runState.store(Running);
  _beginthread(NotificationThread, 0, NULL);
  return 0;
}

void CloseDirectMusic() {
  if (performance != NULL) UnloadSlot(-1);
  FreeSlotBlocks();

  // Ask the thread to stop, then give it up to 15 half-seconds to answer.
  int32_t expected = Running;
  if (runState.compare_exchange_strong(expected, StopRequested)) {
    for (int i = 0; i < HANDSHAKE_TRIES; i++) {
      Sleep(HANDSHAKE_SLEEP_MS);
      if (runState.load() == Stopped) break;
    }
  }
  // The thread may still be between its last test and its end.
  Sleep(CLOSE_GRACE_MS);

  if (performance != NULL) performance->SetNotificationHandle(NULL, 0);
  if (notifyEvent != NULL) {
    CloseHandle(notifyEvent);
    notifyEvent = NULL;
  }
  if (performance != NULL) {
    performance->CloseDown();
    performance->Release();
    performance = NULL;
  }
  if (loader != NULL) {
    loader->Release();
    loader = NULL;
  }
  CoUninitialize();
}

void ReleaseDirectSound() {
  if (directSound == NULL) return;
  directSound->Release();
  directSound = NULL;
}

int DmStart(HWND mainWindow) {
  if (StartDirectSound(mainWindow) != 0) return 1;
  if (StartDirectMusic(mainWindow) != 0) return 1;
  return 0;
}

void DmShutdown() {
  CloseDirectMusic();
  ReleaseDirectSound();
}

int DmIsSongEnd(WPARAM) { return 1; }
