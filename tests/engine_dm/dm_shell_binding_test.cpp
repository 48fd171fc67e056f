// sonrel_dm's one binding (apps/sonrel_dm_binding.cpp), which the program,
// these tests and the bench all link: complete, on the DirectMusic engine,
// with its setup error's text, and every WM_SEGMENT_END a song's end.
#include "apps/player_bindings.h"
#include "engine_dm/dm_engine.h"
#include "tests/support/player_shell_fixture.h"

TEST(EngineDmShellBinding, TheDmBindingIsCompleteOnTheDirectMusicEngine) {
  ExpectCompleteBinding(sonrelDmVariant);
  EXPECT_EQ(kDmShell.variant, &sonrelDmVariant);
  EXPECT_STREQ(sonrelDmVariant.className, "Sonrel_DM");
  EXPECT_STREQ(sonrelDmVariant.title, "Sonrel DM Ver 1.00");
  EXPECT_TRUE(sonrelDmVariant.startsEngineAtFirstPaint);
  EXPECT_FALSE(sonrelDmVariant.keepsEngineAtListEnd);
  const PlayerEngine& engine = sonrelDmVariant.engine;
  EXPECT_EQ(engine.Start, DmStart);
  EXPECT_EQ(engine.PlayFile, DmPlayFile);
  EXPECT_EQ(engine.Replay, DmReplay);
  EXPECT_EQ(engine.Stop, DmStop);
  EXPECT_EQ(engine.Shutdown, DmShutdown);
  EXPECT_EQ(engine.songEndMessage, (UINT)WM_SEGMENT_END);
  EXPECT_STREQ(engine.setupErrorText, "Direct Music setup error");
}

TEST(EngineDmShellBinding, EverySegmentEndIsTheSongsEnd) {
  const WPARAM codes[] = {0, 1, 4, 0x101};
  for (WPARAM code : codes) EXPECT_EQ(sonrelDmVariant.engine.IsSongEnd(code), 1) << code;
}
