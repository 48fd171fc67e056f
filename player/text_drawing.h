// The players' drawing functions: the panel font, transparent text, solid
// rectangles. Window thread only.
#pragma once

#include "platform/win32.h"

extern HFONT textFont;  // the font made by the last CreateTextFont
extern int fontExists;  // 1 while textFont must still be deleted

// Width 0 means 8, height 0 means 16, an escapement of 3600 or more means 0;
// the orientation follows the escapement. Deletes the font an earlier call left.
void CreateTextFont(int width, int height, int escapement);
// Draws `text` in textFont at (x, y) without a background; leaves the
// device context's font and background mode as they were. Draws nothing
// without a font or with an empty text.
void DrawTextAt(HDC dc, int x, int y, const char* text, COLORREF colour);
void DeleteTextFont();
// Fills the rectangle with the colour; the selected brush is kept.
void FillSolid(HDC dc, int x, int y, int width, int height, COLORREF colour);
