// sonrel_v2's one binding (apps/sonrel_v2_binding.cpp), which the program,
// these tests and the bench all link: complete, on the MCI engine, and
// counting only a successful notify as a song's end.
#include "apps/player_bindings.h"
#include "engine_mci/mci_engine.h"
#include "tests/support/player_shell_fixture.h"

TEST(ShellBinding, TheV2BindingIsCompleteOnTheMciEngine) {
  ExpectCompleteBinding(sonrelV2Variant);
  EXPECT_EQ(kV2Shell.variant, &sonrelV2Variant);
  EXPECT_STREQ(sonrelV2Variant.className, "Sonrel");
  EXPECT_STREQ(sonrelV2Variant.title, "Sonrel Ver 2.06");
  EXPECT_FALSE(sonrelV2Variant.startsEngineAtFirstPaint);
  EXPECT_TRUE(sonrelV2Variant.keepsEngineAtListEnd);
  const PlayerEngine& engine = sonrelV2Variant.engine;
  EXPECT_EQ(engine.Start, MciStart);
  EXPECT_EQ(engine.PlayFile, MciPlayFile);
  EXPECT_EQ(engine.Replay, MciReplay);
  EXPECT_EQ(engine.Stop, MciStop);
  EXPECT_EQ(engine.Shutdown, MciShutdown);
  EXPECT_EQ(engine.songEndMessage, (UINT)MM_MCINOTIFY);
  EXPECT_EQ(engine.setupErrorText, nullptr);
}

TEST(ShellBinding, OnlyASuccessfulNotifyIsTheSongsEnd) {
  const struct {
    WPARAM code;
    int end;
  } cases[] = {{MCI_NOTIFY_SUCCESSFUL, 1}, {MCI_NOTIFY_SUPERSEDED, 0}, {MCI_NOTIFY_ABORTED, 0},
               {MCI_NOTIFY_FAILURE, 0},    {0, 0},                     {0x101, 0}};
  for (const auto& c : cases) EXPECT_EQ(sonrelV2Variant.engine.IsSongEnd(c.code), c.end) << c.code;
}
