#include "tests/player/player_fixture.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "engine_mci/mci_engine.h"
#include "platform/linux/plat_sound.h"
#include "platform/linux/plat_text.h"
#include "player/player_shell.h"
#include "player/player_variant.h"

// The test executable is sonrel_v2's shell and engine under test.
const PlayerVariant v2Variant = {"Sonrel", "Sonrel Ver 2.06", 0, MM_MCINOTIFY, 1, 1,
                                 {MciStart, MciPlayFile, MciReplay, MciStop, MciShutdown}};

// The layer keeps its sound output open for the process; close it before
// exit, as the test process ends without a WinMain to return from.
class CloseSoundAtEnd : public ::testing::Environment {
 public:
  void TearDown() override { plat_sound::CloseOutput(); }
};
static ::testing::Environment* const closeSoundAtEnd =
    ::testing::AddGlobalTestEnvironment(new CloseSoundAtEnd);

void PlayerTest::SetUp() {
  // Close what an earlier test left open, then start from a fresh layer:
  // ResetAll also takes down every window and forgets the program's class.
  MciShutdown();
  testhooks::ResetAll();
  dir = MakeScratchDir("player");
  currentTitle[0] = 0;
  SeedRandom(12345);
  ASSERT_NE(OpenPlayerWindow(NULL, &v2Variant), nullptr);
  testhooks::PumpMessages(0);
  mciSeen = testhooks::MciCommands().size();
}

void PlayerTest::TearDown() {
  MciShutdown();
  testhooks::PumpMessages(0);
}

void PlayerTest::Press(int id) { SendMessageA(mainWindow, WM_COMMAND, (WPARAM)id, 0); }

void PlayerTest::Notify(WPARAM code) {
  PostMessageA(mainWindow, MM_MCINOTIFY, code, (LPARAM)playerDevice.deviceId);
  testhooks::PumpMessages(0);
}

std::vector<std::string> PlayerTest::MakeSongs(const std::vector<std::string>& names,
                                               double seconds) {
  std::vector<std::string> paths;
  for (const std::string& name : names) {
    std::string host = dir + "/" + name;
    WriteHostFile(host, FixtureMidi(seconds));
    paths.push_back(WindowsPath(host));
  }
  return paths;
}

void PlayerTest::LoadList(const std::vector<std::string>& windowsPaths) {
  std::string host = dir + "/list.snl";
  WriteHostFile(host, ListBytes(windowsPaths));
  testhooks::QueueDialogFile(WindowsPath(host));
  Press(ID_LIST_OPEN);
}

void PlayerTest::OpenMidi(const std::string& windowsPath) {
  testhooks::QueueDialogFile(windowsPath);
  Press(ID_MIDI_OPEN);
}

testhooks::ControlInfo PlayerTest::ListBoxInfo() {
  for (const testhooks::ControlInfo& control : testhooks::ListControls(mainWindow)) {
    if (control.className == "LISTBOX") return control;
  }
  ADD_FAILURE() << "no list box";
  return testhooks::ControlInfo();
}

void PlayerTest::SelectItem(int index) {
  SendMessageA(listBox, LB_SETCURSEL, (WPARAM)index, 0);
}

std::vector<testhooks::MciCommand> PlayerTest::TakeMciCommands() {
  std::vector<testhooks::MciCommand> all = testhooks::MciCommands();
  std::vector<testhooks::MciCommand> fresh;
  for (size_t i = mciSeen; i < all.size(); i++) fresh.push_back(all[i]);
  mciSeen = all.size();
  return fresh;
}

RegionColours ScanRegion(HWND window, int x, int y, int width, int height, Hue hue) {
  RegionColours colours;
  for (int row = y; row < y + height; row++) {
    for (int column = x; column < x + width; column++) {
      COLORREF pixel = testhooks::ReadPixel(window, column, row);
      int red = GetRValue(pixel), green = GetGValue(pixel), blue = GetBValue(pixel);
      colours.pixels++;
      if (pixel == 0) colours.black++;
      int top = red > green ? red : green;
      if (blue > top) top = blue;
      if (top > colours.maxChannel) colours.maxChannel = top;
      if (top < 96) continue;
      colours.lit++;
      bool ok = false;
      // Smoothed glyph edges blend the colour with black, so only the ratios
      // of the channels are looked at.
      if (hue == kGrey) ok = abs(red - green) <= 8 && abs(green - blue) <= 8;
      if (hue == kGreen) ok = red <= 8 && blue <= 8;
      if (hue == kBlue) ok = red <= 8 && green <= 8;
      if (!ok) colours.otherHue++;
    }
  }
  return colours;
}

void MarkPanel() {
  HDC dc = GetDC(mainWindow);
  HBRUSH red = CreateSolidBrush(0x000000FF);
  HGDIOBJ old = SelectObject(dc, red);
  PatBlt(dc, 0, 100, 4, 4, PATCOPY);
  SelectObject(dc, old);
  DeleteObject(red);
  ReleaseDC(mainWindow, dc);
}

bool PanelMarked() { return testhooks::ReadPixel(mainWindow, 1, 101) == 0x000000FFu; }
