// What tells the two players apart: each program's own translation unit
// (apps/) fills one and hands it to RunPlayer; tests hand theirs to
// OpenPlayerWindow.
#pragma once

#include "platform/win32.h"
#include "player/player_engine.h"

struct PlayerVariant {
  const char* className;
  const char* title;
  // 1: the engine is started at the first paint, with the setup error box
  // on failure; 0: it is started as soon as the window exists, before it is
  // shown (an engine with nothing to set up).
  int startsEngineAtFirstPaint;
  // The message by which the engine reports a song's end.
  UINT songEndMessage;
  // 1: only wParam MCI_NOTIFY_SUCCESSFUL counts as an end (MM_MCINOTIFY);
  // 0: every such message is an end (the DirectMusic engine's WM_SEGMENT_END).
  int songEndNeedsSuccess;
  // 1: when the last song of the list ends in Off, the engine is left as it
  // is (the MCI device stays open until the next play, STOP or close);
  // 0: the engine is stopped there too.
  int keepsEngineAtListEnd;
  PlayerEngine engine;
};
