// The table through which the player shell drives its playback engine. Each
// player's binding in apps/ fills it: sonrel_v2's from engine_mci, sonrel_dm's
// from engine_dm. The engines know nothing of this header; they offer plain
// functions and constants of these shapes, so the shell names none of theirs.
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
  // Its natural end comes back as songEndMessage, once.
  void (*PlayFile)(const char* path, int byUser);
  // Plays the current song again from its start, without reloading it.
  void (*Replay)();
  // Stops playback; a stop never produces a song end that counts.
  void (*Stop)();
  // Takes the engine down at WM_CLOSE; releases only what exists.
  void (*Shutdown)();
  // The message by which the engine reports to the main window that a song
  // stopped.
  UINT songEndMessage;
  // 1 when a songEndMessage with this wParam is the song's natural end, 0
  // when it is some other stop (the shell swallows those).
  int (*IsSongEnd)(WPARAM wParam);
  // The error box's text when Start fails at the first paint (caption
  // "setup error"); NULL for an engine started before the window is shown.
  const char* setupErrorText;
};
