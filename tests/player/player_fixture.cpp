/*
 * Sums up a rectangle of window pixels as counts and a peak brightness, and paints a small red
 * mark that a later repaint of the panel wipes out, so tests can judge what was drawn and whether
 * it was redrawn.
 */
#include "tests/player/player_fixture.h"

#include <stdlib.h>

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
      // Dim pixels skip the hue check but have already counted towards maxChannel.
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
  // The mark covers x 0 to 3 and y 100 to 103; PanelMarked probes (1, 101) inside it.
  PatBlt(dc, 0, 100, 4, 4, PATCOPY);
  SelectObject(dc, old);
  DeleteObject(red);
  ReleaseDC(mainWindow, dc);
}

bool PanelMarked() { return testhooks::ReadPixel(mainWindow, 1, 101) == 0x000000FFu; }
