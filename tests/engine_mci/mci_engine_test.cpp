// The MCI engine: the device record's operations and the engine's own
// operations, against the layer's sequencer device. The engine reports to
// a window: sonrel_v2's main window, opened by the player-shell fixture.
#include <string.h>

#include "engine_mci/mci_engine.h"
#include "tests/support/player_shell_fixture.h"

namespace {

class MciEngineTest : public PlayerShellTest {
 protected:
  MciEngineTest() : PlayerShellTest(kV2Shell, MciSetup()) {}
  static Setup MciSetup() {
    Setup setup;
    setup.scratch = "engine-mci";
    return setup;
  }
};

}  // namespace

static bool SongEndQueued(WPARAM* code) {
  MSG message;
  if (!PeekMessageA(&message, mainWindow, MM_MCINOTIFY, MM_MCINOTIFY, PM_REMOVE)) return false;
  *code = message.wParam;
  return true;
}

TEST_F(MciEngineTest, StopAndShutdownBeforeAnyPlaySendNothing) {
  MciStop();
  MciShutdown();
  EXPECT_TRUE(testhooks::MciCommands().empty());
  EXPECT_EQ(MciStart(mainWindow), 0);  // nothing to set up
  EXPECT_TRUE(testhooks::MciCommands().empty());
}

TEST_F(MciEngineTest, DeviceRecordFollowsItsStateTable) {
  std::string song = MakeSongs({"s.mid"}, 30)[0];
  MciDevice device;
  memset(&device, 0, sizeof(device));
  strcpy(device.path, song.c_str());

  // closed: close and play send nothing
  CloseMciDevice(&device);
  PlayMciDevice(&device, mainWindow);
  EXPECT_TRUE(TakeMciCommands().empty());

  // closed -> open
  OpenMciDevice(&device);
  std::vector<testhooks::MciCommand> commands = TakeMciCommands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].message, (UINT)MCI_OPEN);
  EXPECT_EQ(commands[0].flags, (DWORD_PTR)0x2202);
  EXPECT_EQ(commands[0].deviceType, "sequencer");
  EXPECT_EQ(commands[0].elementName, song);
  EXPECT_EQ(device.isOpen, 1);
  MCIDEVICEID id = device.deviceId;
  EXPECT_NE(id, 0u);

  // open: a second open sends nothing and keeps the id
  OpenMciDevice(&device);
  EXPECT_TRUE(TakeMciCommands().empty());
  EXPECT_EQ(device.deviceId, id);

  // open: play from 0 with notification to the window
  PlayMciDevice(&device, mainWindow);
  commands = TakeMciCommands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].message, (UINT)MCI_PLAY);
  EXPECT_EQ(commands[0].device, id);
  EXPECT_EQ(commands[0].flags, (DWORD_PTR)0x0005);
  EXPECT_EQ(commands[0].callback, mainWindow);
  EXPECT_EQ(commands[0].from, 0u);

  // open -> closed: stop then close, both waiting, no parameter block
  CloseMciDevice(&device);
  commands = TakeMciCommands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].message, (UINT)MCI_STOP);
  EXPECT_EQ(commands[0].flags, (DWORD_PTR)0x0002);
  EXPECT_EQ(commands[0].device, id);
  EXPECT_EQ(commands[1].message, (UINT)MCI_CLOSE);
  EXPECT_EQ(commands[1].flags, (DWORD_PTR)0x0002);
  EXPECT_EQ(commands[1].device, id);
  EXPECT_EQ(device.isOpen, 0);
  EXPECT_EQ(device.deviceId, id);  // kept after the close
}

TEST_F(MciEngineTest, AFailedOpenLeavesTheDeviceClosedAndSilent) {
  struct Case {
    const char* name;
    std::string path;
    bool injected;
  };
  std::string garbage = dir + "/garbage.mid";
  WriteHostFile(garbage, "RIFF but not really");
  const Case cases[] = {
      {"missing file", WindowsPath(dir + "/nothing.mid"), false},
      {"not a MIDI file", WindowsPath(garbage), false},
      {"no sequencer", MakeSongs({"fine.mid"}, 30)[0], true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.injected) testhooks::FailNext("mciSendCommand:Open");
    MciPlayFile(c.path.c_str(), 1);
    std::vector<testhooks::MciCommand> commands = TakeMciCommands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].message, (UINT)MCI_OPEN);
    EXPECT_NE(commands[0].result, 0u);
    EXPECT_EQ(playerDevice.isOpen, 0);
    MciReplay();
    MciStop();
    EXPECT_TRUE(TakeMciCommands().empty());
    WPARAM code = 0;
    EXPECT_FALSE(SongEndQueued(&code));
  }
}

TEST_F(MciEngineTest, PlayFileReplacesTheSongAndReplayRestartsIt) {
  std::vector<std::string> songs = MakeSongs({"a.mid", "b.mid"}, 0.2);
  MciPlayFile(songs[0].c_str(), 1);
  MCIDEVICEID first = playerDevice.deviceId;
  MciPlayFile(songs[1].c_str(), 0);
  std::vector<testhooks::MciCommand> commands = TakeMciCommands();
  ASSERT_EQ(commands.size(), 6u);
  const UINT order[] = {MCI_OPEN, MCI_PLAY, MCI_STOP, MCI_CLOSE, MCI_OPEN, MCI_PLAY};
  for (int i = 0; i < 6; i++) EXPECT_EQ(commands[i].message, order[i]) << i;
  EXPECT_EQ(commands[2].device, first);
  EXPECT_EQ(commands[4].elementName, songs[1]);
  EXPECT_EQ(commands[5].callback, mainWindow);

  // The replaced play reports no success; the new one ends with one.
  std::vector<WPARAM> codes;
  WPARAM code;
  testhooks::PumpUntil([&] {
    while (SongEndQueued(&code)) codes.push_back(code);
    return !codes.empty() && codes.back() == MCI_NOTIFY_SUCCESSFUL;
  }, 20000);
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.back(), (WPARAM)MCI_NOTIFY_SUCCESSFUL);
  for (size_t i = 0; i + 1 < codes.size(); i++) EXPECT_NE(codes[i], (WPARAM)MCI_NOTIFY_SUCCESSFUL);
  EXPECT_EQ(playerDevice.isOpen, 1);  // a finished song leaves the device open

  // Replay: the same device from its start, no new open.
  MciReplay();
  commands = TakeMciCommands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].message, (UINT)MCI_PLAY);
  EXPECT_EQ(commands[0].device, playerDevice.deviceId);
  EXPECT_EQ(commands[0].result, 0u);
  codes.clear();
  testhooks::PumpUntil([&] {
    while (SongEndQueued(&code)) codes.push_back(code);
    return !codes.empty();
  }, 20000);
  EXPECT_EQ(codes, std::vector<WPARAM>{MCI_NOTIFY_SUCCESSFUL});
}

TEST_F(MciEngineTest, PathsAreCopiedWithinTheRecord) {
  std::string longPath(700, 'x');
  MciPlayFile(longPath.c_str(), 1);
  EXPECT_EQ(strlen(playerDevice.path), 511u);
  std::vector<testhooks::MciCommand> commands = TakeMciCommands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].elementName, std::string(511, 'x'));
}

TEST_F(MciEngineTest, PlaysReportToTheWindowGivenToStart) {
  // The engine knows no window of the shell's: only the one Start named.
  std::string song = MakeSongs({"s.mid"}, 30)[0];
  ASSERT_EQ(MciStart(listBox), 0);
  MciPlayFile(song.c_str(), 1);
  MciReplay();
  std::vector<testhooks::MciCommand> commands = TakeMciCommands();
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[1].message, (UINT)MCI_PLAY);
  EXPECT_EQ(commands[1].callback, listBox);
  EXPECT_EQ(commands[2].message, (UINT)MCI_PLAY);
  EXPECT_EQ(commands[2].callback, listBox);
  MciStop();
  ASSERT_EQ(MciStart(mainWindow), 0);
}
