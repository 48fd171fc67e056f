// The table through which the player shell drives its playback engine. Each
// program binds it in apps/, in its PlayerVariant: sonrel_v2 to engine_mci,
// sonrel_dm to engine_dm. The engines know nothing of this header; they
// offer plain functions of these shapes.
// Every operation runs on the window thread. The shell examines only Start's
// result.
#pragma once

#include "platform/win32.h"

struct PlayerEngine {
  // Sets the engine up for the main window, which receives the song ends;
  // 0 on success, anything else on failure. Called once per window, before
  // any other operation.
  int (*Start)(HWND mainWindow);
  // Stops what plays, opens or loads the file and plays it from its start.
  // Its natural end comes back as the variant's song-end message, once.
  void (*PlayFile)(const char* path, int byUser);
  // Plays the current song again from its start, without reloading it.
  void (*Replay)();
  // Stops playback; a stop never produces a song end that counts.
  void (*Stop)();
  // Takes the engine down at WM_CLOSE; releases only what exists.
  void (*Shutdown)();
};
