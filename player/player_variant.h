// What tells the two players apart: each player's binding in apps/ fills one
// (sonrelV2Variant, sonrelDmVariant), which the program hands to RunPlayer
// and its tests and the bench to OpenPlayerWindow.
#pragma once

#include "platform/win32.h"
#include "player/player_engine.h"

struct PlayerVariant {
  const char* className;
  const char* title;
  // true: the engine is started at the first paint, with the setup error box
  // on failure; false: it is started as soon as the window exists, before it
  // is shown (an engine with nothing to set up).
  bool startsEngineAtFirstPaint;
  // true: when the last song of the list ends in Off, the engine is left as
  // it is (the MCI device stays open until the next play, STOP or close);
  // false: the engine is stopped there too.
  bool keepsEngineAtListEnd;
  PlayerEngine engine;
};
