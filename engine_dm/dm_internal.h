// engine_dm/'s own state and steps, shared by its files and its tests:
// the objects Start makes, the notification thread's run state and the
// stages Start and Shutdown are made of. Not for the player or apps/.
#pragma once

#include <stdint.h>

#include <atomic>

#include "platform/win32.h"

// The notification thread's run state. Only moves forward.
enum RunState {
  Idle = 0,           // no notification thread runs
  Running = 1,        // the thread loops while it reads this
  StopRequested = 2,  // Shutdown asks the thread to leave its loop
  Stopped = 9999,     // the thread no longer touches the performance
};

// How long one wait of the notification thread lasts at most, and how the
// shutdown hand-shake waits for the thread's answer.
#define NOTIFY_WAIT_MS 100
#define HANDSHAKE_SLEEP_MS 500
#define HANDSHAKE_TRIES 15
#define CLOSE_GRACE_MS 500

extern IDirectSound* directSound;
// Requested as IDirectMusicPerformance2, whose method order it shares.
extern IDirectMusicPerformance* performance;
extern IDirectMusicLoader* loader;
extern HANDLE notifyEvent;
// The one word both threads write; read afresh on every test.
extern std::atomic<int32_t> runState;
// Written before the thread starts, never changed while it runs.
extern HWND notifyWindow;

// Each returns 0, or 1 when a step failed; what was made stays for Shutdown.
int StartDirectSound(HWND window);
int StartDirectMusic(HWND window);

// The notification thread's routine; its argument is not used.
void NotificationThread(void* unused);

// Shutdown's two stages. Each skips what does not exist.
void CloseDirectMusic();
void ReleaseDirectSound();
