// The drawing functions. Their working values live in module storage, as
// the rest of the shell's state does.
#include "player/text_drawing.h"

HFONT textFont;
int fontExists;

// DrawTextAt's text length and what it saves of the device context to put
// it back; FillSolid's brush and the object it saves.
static int drawLength;
static HGDIOBJ drawSavedObject;
static int drawSavedMode;
static HBRUSH fillBrush;
static HGDIOBJ fillSavedObject;

// "ＭＳ ゴシック"
static const char panelFontFace[] = "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E";

void CreateTextFont(int width, int height, int escapement) {
  if (fontExists == 1) DeleteObject(textFont);
  if (width == 0) width = 8;
  if (height == 0) height = 16;
  if (escapement >= 3600) escapement = 0;  // a full turn or more
  textFont = CreateFontA(height, width, escapement, escapement, FW_MEDIUM, 0, 0, 0,
                         SHIFTJIS_CHARSET, OUT_CHARACTER_PRECIS, CLIP_DEFAULT_PRECIS,
                         DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, panelFontFace);
  // Set even when no font came back; DeleteObject of none is harmless.
  fontExists = 1;
}

void DrawTextAt(HDC dc, int x, int y, const char* text, COLORREF colour) {
  if (fontExists != 1) return;
  drawLength = lstrlenA(text);
  if (drawLength == 0) return;
  drawSavedObject = SelectObject(dc, textFont);
  drawSavedMode = GetBkMode(dc);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colour);
  TextOutA(dc, x, y, text, drawLength);  // bytes: a double-byte character counts two
  SelectObject(dc, drawSavedObject);
  SetBkMode(dc, drawSavedMode);
}

void DeleteTextFont() {
  if (fontExists != 1) return;
  DeleteObject(textFont);
  fontExists = 0;
}

void FillSolid(HDC dc, int x, int y, int width, int height, COLORREF colour) {
  fillBrush = CreateSolidBrush(colour);
  fillSavedObject = SelectObject(dc, fillBrush);
  PatBlt(dc, x, y, width, height, PATCOPY);
  SelectObject(dc, fillSavedObject);
  DeleteObject(fillBrush);
}
