// A player's life from its window to the end of its message loop. One window
// per process: a destroyed main window is not made again.
#include <gtest/gtest.h>

#include "common/main_window.h"
#include "engine_mci/mci_engine.h"
#include "platform/testhooks.h"
#include "player/player_shell.h"
#include "player/player_state.h"
#include "player/player_variant.h"
#include "tests/player/player_fixture.h"

TEST(PlayerLifecycle, ClosingWhilePlayingShutsTheEngineDownAndEndsWithZero) {
  testhooks::ResetAll();
  std::string dir = MakeScratchDir();
  std::string song = dir + "/playing.mid";
  WriteHostFile(song, MidiBytes(30));
  ASSERT_NE(OpenPlayerWindow(NULL), nullptr);
  EXPECT_EQ(UiState, 1);
  testhooks::QueueDialogFile(WindowsPath(song));
  SendMessageA(mainWindow, WM_COMMAND, ID_MIDI_OPEN, 0);
  SendMessageA(mainWindow, WM_COMMAND, ID_PLAY, 0);
  ASSERT_EQ(playerDevice.isOpen, 1);
  MCIDEVICEID device = playerDevice.deviceId;
  size_t before = testhooks::MciCommands().size();

  PostMessageA(mainWindow, WM_CLOSE, 0, 0);
  EXPECT_EQ(RunMessageLoop(), 0);
  EXPECT_FALSE(IsWindow(mainWindow));
  std::vector<testhooks::MciCommand> commands = testhooks::MciCommands();
  ASSERT_EQ(commands.size(), before + 2);
  EXPECT_EQ(commands[before].message, (UINT)MCI_STOP);
  EXPECT_EQ(commands[before].device, device);
  EXPECT_EQ(commands[before + 1].message, (UINT)MCI_CLOSE);
  EXPECT_EQ(playerDevice.isOpen, 0);
}
