// The status panel, drawn directly through GetDC at every paint, command and
// song end that changes it.
#include "player/status_panel.h"

#include "player/player_state.h"
#include "player/text_drawing.h"

#define BLACK 0x00000000
#define WHITE 0x00FFFFFF
#define SILVER 0x00C0C0C0
#define PURE_GREEN 0x0000FF00
#define PURE_BLUE 0x00FF0000  // COLORREF is 0x00BBGGRR

static const char repeatOneLabel[] = "\x83\x8A\x83\x73\x81\x5B\x83\x67\x82\x50";  // "リピート１"
static const char repeatAllLabel[] = "\x83\x8A\x83\x73\x81\x5B\x83\x67" "ALL";   // "リピートALL"
static const char randomLabel[] = "\x83\x89\x83\x93\x83\x5F\x83\x80";            // "ランダム"
static const char offLabel[] = "\x8C\x4A\x82\xE8\x95\xD4\x82\xB5 OFF";           // "繰り返し OFF"

// The device context of the paint under way, fetched and released by it.
static HDC panelDc;

void PaintStatusPanel() {
  panelDc = GetDC(mainWindow);
  FillSolid(panelDc, PANEL_X, PANEL_Y, PANEL_WIDTH, PANEL_HEIGHT, BLACK);
  CreateTextFont(0, 0, 0);
  switch (playMode) {
    case RepeatOne:
      DrawTextAt(panelDc, 4, 68, repeatOneLabel, WHITE);
      break;
    case RepeatAll:
      DrawTextAt(panelDc, 4, 68, repeatAllLabel, WHITE);
      break;
    case Random:
      DrawTextAt(panelDc, 4, 68, randomLabel, WHITE);
      break;
    default:
      DrawTextAt(panelDc, 4, 68, offLabel, SILVER);
      break;
  }
  if (playing == 1) {
    DrawTextAt(panelDc, 128, 68, "PLAY", PURE_GREEN);
  } else {
    DrawTextAt(panelDc, 128, 68, "STOP", PURE_BLUE);
  }
  // Not cut at the panel's edge: a wide title runs on past x 192.
  DrawTextAt(panelDc, 4, 84, currentTitle, WHITE);
  DeleteTextFont();
  ReleaseDC(mainWindow, panelDc);
}
