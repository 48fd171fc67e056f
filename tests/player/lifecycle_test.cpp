// A player's life from its window to the end of its message loop.
#include "common/main_window.h"
#include "engine_mci/mci_engine.h"
#include "player/player_shell.h"
#include "player/status_panel.h"
#include "player/text_drawing.h"
#include "tests/player/player_fixture.h"

TEST_F(PlayerTest, ClosingWhilePlayingShutsTheEngineDownAndEndsWithZero) {
  OpenMidi(MakeSongs({"playing.mid"}, 30)[0]);
  Press(ID_PLAY);
  ASSERT_EQ(playerDevice.isOpen, 1);
  MCIDEVICEID device = playerDevice.deviceId;
  TakeMciCommands();
  PostMessageA(mainWindow, WM_CLOSE, 0, 0);
  EXPECT_EQ(RunMessageLoop(), 0);
  EXPECT_FALSE(IsWindow(mainWindow));
  std::vector<testhooks::MciCommand> commands = TakeMciCommands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].message, (UINT)MCI_STOP);
  EXPECT_EQ(commands[0].device, device);
  EXPECT_EQ(commands[1].message, (UINT)MCI_CLOSE);
  EXPECT_EQ(playerDevice.isOpen, 0);
}

TEST_F(PlayerTest, ClosingAnIdlePlayerSendsNoMciCommandAndEndsWithZero) {
  PostMessageA(mainWindow, WM_CLOSE, 0, 0);
  EXPECT_EQ(RunMessageLoop(), 0);
  EXPECT_FALSE(IsWindow(mainWindow));
  EXPECT_TRUE(TakeMciCommands().empty());
  // With the window gone there is no device context: the panel's steps run
  // and draw nothing.
  PaintStatusPanel();
  EXPECT_EQ(fontExists, 0);
}

TEST_F(PlayerTest, StartUpClearsThePlayStateAndLeavesTheGeneratorAsSeeded) {
  // A window that a first run left behind is taken down, as at a new start.
  testhooks::ResetAll();
  entryCount = 3;
  listLoaded = 1;
  playing = 1;
  playMode = Random;
  UiState = 2;
  SeedRandom(5);
  ASSERT_NE(OpenPlayerWindow(NULL, engine.variant), nullptr);
  EXPECT_EQ(entryCount, 0);
  EXPECT_EQ(listLoaded, 0);
  EXPECT_EQ(playing, 0);
  EXPECT_EQ(playMode, Off);
  EXPECT_EQ(UiState, 1);  // the controls were made
  EXPECT_EQ(randomState, 5u);
}

TEST_F(PlayerTest, NoWindowWhenTheClassCannotBeRegistered) {
  // The class is taken already: the start-up gives up and shows nothing.
  HWND first = mainWindow;
  EXPECT_EQ(OpenPlayerWindow(NULL, engine.variant), nullptr);
  EXPECT_EQ(mainWindow, first);
}
