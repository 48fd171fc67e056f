// What the player behaviour tests share: a fresh layer and a main window
// opened through the shell's own start-up for every test,
// fixtures (MIDI files, list files) written into a scratch directory of the
// test's own, and helpers that read what the window shows.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "player/player_state.h"
#include "tests/support/fixture_midi.h"
#include "tests/support/scratch_files.h"
#include "tests/support/windows_path.h"

// sonrel_v2's variant, bound to the MCI engine as in apps/sonrel_v2.cpp.
extern const struct PlayerVariant v2Variant;

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Sends a button's WM_COMMAND to the main window procedure.
  void Press(int id);
  // Posts the MCI completion message and dispatches it.
  void Notify(WPARAM code);
  // Writes MIDI files of `seconds` each into the scratch directory; their
  // Windows paths, in order.
  std::vector<std::string> MakeSongs(const std::vector<std::string>& names, double seconds);
  // Writes a list file holding `paths` and loads it with LIST OPEN.
  void LoadList(const std::vector<std::string>& windowsPaths);
  // MIDI OPEN answered with one file.
  void OpenMidi(const std::string& windowsPath);

  testhooks::ControlInfo ListBoxInfo();
  std::vector<std::string> ListItems() { return ListBoxInfo().items; }
  void SelectItem(int index);
  // The MCI commands sent since the last call (or since SetUp).
  std::vector<testhooks::MciCommand> TakeMciCommands();

  std::string dir;
  size_t mciSeen = 0;
};

// Pixel helpers on the main window's client area.
struct RegionColours {
  int pixels = 0;
  int black = 0;
  int lit = 0;        // pixels with any channel at 96 or more
  int otherHue = 0;   // lit pixels whose hue is not the expected one
  int maxChannel = 0;
};
enum Hue { kGrey, kGreen, kBlue };
RegionColours ScanRegion(HWND window, int x, int y, int width, int height, Hue hue);

// Paints a red mark into the panel, so that a test can tell whether the
// panel was painted since.
void MarkPanel();
bool PanelMarked();
