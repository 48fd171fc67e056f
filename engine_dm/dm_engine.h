// engine_dm/: sonrel_dm's playback engine on DirectSound and DirectMusic; may
// include platform/win32.h only, nothing of the player.
//
// The engine's operations, as sonrel_dm's binding in apps/ puts them in the
// player's engine table: Start and Shutdown (dm_engine.cpp), the song
// operations on slot 0 (dm_song_ops.cpp), and the song-end test. What the
// engine shares between its own files is in dm_internal.h.
#pragma once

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
