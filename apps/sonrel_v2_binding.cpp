// sonrel_v2's binding: the player shell on the MCI engine.
#include "apps/player_bindings.h"
#include "engine_mci/mci_engine.h"

static PlayerVariant BindSonrelV2() {
  PlayerVariant variant = {};
  variant.className = "Sonrel";
  variant.title = "Sonrel Ver 2.06";
  variant.startsEngineAtFirstPaint = false;  // the engine only learns the window
  variant.keepsEngineAtListEnd = true;       // the device stays open after the last song
  variant.engine.Start = MciStart;
  variant.engine.PlayFile = MciPlayFile;
  variant.engine.Replay = MciReplay;
  variant.engine.Stop = MciStop;
  variant.engine.Shutdown = MciShutdown;
  variant.engine.songEndMessage = MM_MCINOTIFY;
  variant.engine.IsSongEnd = MciIsSongEnd;
  variant.engine.setupErrorText = NULL;  // its Start cannot fail
  return variant;
}

const PlayerVariant sonrelV2Variant = BindSonrelV2();
