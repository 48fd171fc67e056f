// The player tests' fixture: the shared player-shell fixture on sonrel_v2's
// engine (MCI), and helpers that read the pixels of the status panel.
#pragma once

#include "tests/support/player_shell_fixture.h"

class PlayerTest : public PlayerShellTest {
 protected:
  PlayerTest() : PlayerShellTest(kV2Shell, PlayerSetup()) {}
  static Setup PlayerSetup() {
    Setup setup;
    setup.scratch = "player";
    return setup;
  }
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
