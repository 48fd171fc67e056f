// PlayerEngine's song operations for sonrel_dm, all on segment slot 0.
#include "engine_dm/dm_slots.h"
#include "player/player_engine.h"

// Plus 2.5 dB, in hundredths of a decibel, for a play the user asked for.
#define USER_PLAY_VOLUME 250

void PlayFile(const char* path, int byUser) {
  // A failed load must not play the slot's previous song under the new
  // title: stop what plays and play nothing, as the MCI player does.
  if (LoadSlot(0, path) != 0) {
    StopAll();
    return;
  }
  if (byUser) SetMasterVolume(USER_PLAY_VOLUME);
  PlaySlot(0);
}

void Replay() { PlaySlot(0); }

void Stop() { StopAll(); }
