// The GDI subset (platform/linux/user, drawn with cairo and pango): device
// contexts that draw straight into a top-level window's pixels, brushes,
// fonts, pattern fills and text output.
//
// Implemented:
//  [x] GetDC/ReleaseDC (the programs paint through them), and the context
//      WM_ERASEBKGND gets, clipped to the update region
//  [x] GetStockObject for the six stock brushes, CreateSolidBrush,
//      SelectObject (brushes and fonts), DeleteObject
//  [x] PatBlt with PATCOPY, BLACKNESS, WHITENESS and DSTINVERT
//  [x] CreateFontA: height as cell or character height, average width by
//      horizontal scaling, escapement as rotation, weight, italic,
//      underline, strike-out, smoothing by the quality value; face names
//      through the layer's fontconfig aliases (Japanese faces included)
//  [x] TextOutA (code page 932 text), SetBkMode/GetBkMode, SetTextColor
//
// Left out:
//  [ ] pens, lines, shapes, bitmaps, BitBlt and every other raster operation
//  [ ] SetBkColor (the opaque background stays white), text alignment,
//      GetTextExtentPoint and the other measuring calls
//  [ ] BeginPaint/EndPaint, mapping modes, regions as objects, memory
//      contexts, printing
#pragma once

#include "platform/linux/win32/base.h"

#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5

#define TRANSPARENT 1
#define OPAQUE 2

#define PATCOPY 0x00F00021u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u

#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_BOLD 700
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SHIFTJIS_CHARSET 128
#define OUT_DEFAULT_PRECIS 0
#define OUT_CHARACTER_PRECIS 2
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DEFAULT_PITCH 0
#define FF_DONTCARE 0

#define CLR_INVALID 0xFFFFFFFFu

#ifdef __cplusplus
extern "C" {
#endif

HDC WINAPI GetDC(HWND window);
int WINAPI ReleaseDC(HWND window, HDC dc);
HGDIOBJ WINAPI GetStockObject(int index);
HBRUSH WINAPI CreateSolidBrush(COLORREF colour);
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object);
BOOL WINAPI DeleteObject(HGDIOBJ object);
BOOL WINAPI PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
HFONT WINAPI CreateFontA(int height, int width, int escapement, int orientation, int weight,
                         DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                         DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                         DWORD pitchAndFamily, LPCSTR faceName);
BOOL WINAPI TextOutA(HDC dc, int x, int y, LPCSTR text, int length);
int WINAPI SetBkMode(HDC dc, int mode);
int WINAPI GetBkMode(HDC dc);
COLORREF WINAPI SetTextColor(HDC dc, COLORREF colour);

#ifdef __cplusplus
}
#endif
