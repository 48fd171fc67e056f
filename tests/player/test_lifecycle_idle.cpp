// Closing a player that never played: nothing for the engine to stop.
#include <gtest/gtest.h>

#include "common/main_window.h"
#include "platform/testhooks.h"
#include "player/player_shell.h"
#include "player/player_state.h"

TEST(PlayerLifecycle, ClosingAnIdlePlayerSendsNoMciCommandAndEndsWithZero) {
  testhooks::ResetAll();
  SeedRandom(5);
  ASSERT_NE(OpenPlayerWindow(NULL), nullptr);
  // The start-up clears the play state and leaves the generator as seeded.
  EXPECT_EQ(entryCount, 0);
  EXPECT_EQ(listLoaded, 0);
  EXPECT_EQ(playing, 0);
  EXPECT_EQ(playMode, 0);
  EXPECT_EQ(randomState, 5u);
  PostMessageA(mainWindow, WM_CLOSE, 0, 0);
  EXPECT_EQ(RunMessageLoop(), 0);
  EXPECT_FALSE(IsWindow(mainWindow));
  EXPECT_TRUE(testhooks::MciCommands().empty());
}
