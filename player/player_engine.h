// The seam through which the player shell drives its playback engine, bound
// at link time: sonrel_v2 links engine_mci, sonrel_dm links engine_dm.
// Every operation runs on the window thread. The shell examines only Start's
// result.
#pragma once

#include "platform/win32.h"

// Sets the engine up for the main window; 0 on success, anything else on
// failure. sonrel_dm calls it at the first paint; the MCI engine needs none.
int Start(HWND mainWindow);

// Stops what plays, opens or loads the file and plays it from its start.
// Its natural end comes back as the variant's song-end message, once.
void PlayFile(const char* path, int byUser);

// Plays the current song again from its start, without reloading it.
void Replay();

// Stops playback; a stop never produces a song end that counts.
void Stop();

// Takes the engine down at WM_CLOSE; releases only what exists.
void Shutdown();
