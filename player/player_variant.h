// What tells the two players apart, defined once by each program's own
// translation unit (apps/) and by each test executable.
#pragma once

#include "platform/win32.h"

struct PlayerVariant {
  const char* className;
  const char* title;
  // 1: the engine is started at the first paint (Start), with the setup
  // error box on failure; 0: the engine needs no set-up.
  int startsEngineAtFirstPaint;
  // The message by which the engine reports a song's end.
  UINT songEndMessage;
  // 1: only wParam MCI_NOTIFY_SUCCESSFUL counts as an end (MM_MCINOTIFY);
  // 0: every such message is an end (WM_SEGMENT_END).
  int songEndNeedsSuccess;
  // 1: when the last song of the list ends in Off, the engine is left as it
  // is (the MCI device stays open until the next play, STOP or close);
  // 0: the engine is stopped there too.
  int keepsEngineAtListEnd;
};

extern const PlayerVariant playerVariant;

// The DirectMusic engine's private song-end message.
#define WM_SEGMENT_END 0x0800
