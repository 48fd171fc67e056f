// engine_dm/: sonrel_dm's playback engine on DirectSound and DirectMusic; may
// include platform/win32.h only, nothing of the player.
//
// Set-up and shutdown, and the notification thread that turns a segment's
// natural end into WM_SEGMENT_END. Its operations fill the player's engine
// table (sonrel_dm's binding in apps/). One set of state per process, in
// static storage.
#pragma once

#include <stdint.h>

#include <atomic>

#include "platform/win32.h"

// The engine's own song-end message, posted to the window given to Start
// for every natural segment end; wParam and lParam are 0.
#define WM_SEGMENT_END 0x0800

// What the user is told when DmStart fails (caption "setup error").
#define DM_SETUP_ERROR_TEXT "Direct Music setup error"

// Sets up DirectSound and DirectMusic for `mainWindow`; 0, or 1 when a step
// failed (what was made stays for Shutdown).
int DmStart(HWND mainWindow);
// Loads `path` into slot 0 and plays it; a failed load stops what plays.
// A play the user asked for raises the master volume first.
void DmPlayFile(const char* path, int byUser);
// Plays slot 0 again from its start.
void DmReplay();
// Stops the performance.
void DmStop();
// Takes down whatever Start made, the notification thread first.
void DmShutdown();
// Every WM_SEGMENT_END is a song end, whatever its parameters: the thread
// posts it only for a segment's natural end.
int DmIsSongEnd(WPARAM wParam);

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
