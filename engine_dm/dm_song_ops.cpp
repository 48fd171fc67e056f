// The engine's song operations, all on segment slot 0: what the player
// calls to play a file, to replay it and to stop.
#include "engine_dm/dm_engine.h"
#include "engine_dm/dm_slots.h"

// Plus 2.5 dB, in hundredths of a decibel, for a play the user asked for.
#define USER_PLAY_VOLUME 250

void DmPlayFile(const char* path, int byUser) {
  // A failed load must not play the slot's previous song under the new
  // title: stop what plays and play nothing, as the MCI player does.
  if (LoadSlot(0, path) != 0) {
    StopAll();
    return;
  }
  if (byUser) SetMasterVolume(USER_PLAY_VOLUME);
  PlaySlot(0);
}

void DmReplay() { PlaySlot(0); }

void DmStop() { StopAll(); }
