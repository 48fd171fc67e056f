// sonrel_dm's binding: the player shell on the DirectMusic engine.
#include "apps/player_bindings.h"
#include "engine_dm/dm_engine.h"

static PlayerVariant BindSonrelDm() {
  PlayerVariant variant = {};
  variant.className = "Sonrel_DM";
  variant.title = "Sonrel DM Ver 1.00";
  variant.startsEngineAtFirstPaint = true;  // with the setup error box on failure
  variant.keepsEngineAtListEnd = false;     // stopped after the last song too
  variant.engine.Start = DmStart;
  variant.engine.PlayFile = DmPlayFile;
  variant.engine.Replay = DmReplay;
  variant.engine.Stop = DmStop;
  variant.engine.Shutdown = DmShutdown;
  variant.engine.songEndMessage = WM_SEGMENT_END;
  variant.engine.IsSongEnd = DmIsSongEnd;
  variant.engine.setupErrorText = DM_SETUP_ERROR_TEXT;
  return variant;
}

const PlayerVariant sonrelDmVariant = BindSonrelDm();
