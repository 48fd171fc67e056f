// What the GDI files of the user part share: the object table (brushes,
// fonts, device contexts), the pango context fonts are measured and drawn
// with, and the canvas that drawing opens on a window's pixels.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "platform/linux/user/user_internal.h"

namespace plat_user {
namespace gdi {

// ---------------------------------------------------------------- objects
enum Kind { kBrush, kFont, kDc };

// The font as CreateFontA was asked for it (what the tests' text records
// carry; the drawing leaves the precisions and pitchAndFamily alone), and
// what the drawing works out of it.
struct FontInfo : plat_records::FontRecord {
  std::string family;  // UTF-8
  // Worked out at first use: pango size and horizontal scale.
  bool measured = false;
  double pixelSize = 0;
  double xScale = 1;
  double ascent = 0;
};

struct DcInfo {
  HWND window = nullptr;
  cairo_region_t* clip = nullptr;  // client coordinates of the window; null: all of it
  HBRUSH brush = nullptr;
  HFONT font = nullptr;
  int bkMode = 0;
  COLORREF textColour = 0;
  COLORREF bkColour = 0;
};

struct Object {
  Kind kind = kBrush;
  bool stock = false;
  COLORREF colour = 0;  // brushes
  bool nullBrush = false;
  FontInfo font;
  DcInfo dc;
};

// A new handle for a copy of `object`.
HGDIOBJ AddObject(const Object& object);
// The object behind a handle if it is of `kind`; the pointer stays valid
// until the object is deleted.
Object* Lookup(HGDIOBJ handle, Kind kind);
// Makes the stock brushes and the stock font, once.
void InitStock();
// The stock font the controls draw with.
HFONT UiFont();

// ---------------------------------------------------------------- fonts
// A font as CreateFontA makes it before the face and sizes are given.
FontInfo DefaultFont(int height);
// The font map and the hinted context every font is measured and drawn with
// (made once, after the font aliases are loaded).
void EnsurePango();
PangoFontMap* FontMap();
PangoContext* HintedContext();
// A second context on the same map, for glyphs drawn from unhinted outlines.
PangoContext* UnhintedContext();
// How a context renders glyphs: smoothed or not, hinted fully or not at all;
// metrics are always hinted, so that advances stay whole pixels.
void SetGlyphOptions(PangoContext* context, bool smooth, cairo_hint_style_t hinting);
PangoFontDescription* Describe(const FontInfo& font, double pixelSize);
// Works out the font's pango size, horizontal scale and ascent, once.
void Measure(FontInfo& font);

// ---------------------------------------------------------------- drawing
void SetColour(cairo_t* cr, COLORREF colour);

// A cairo context on the top-level's pixels with the origin at `window`'s
// client origin, clipped to the window, its ancestors and `clip`.
struct Canvas {
  cairo_t* cr;
  std::shared_ptr<Window> top;
  int dx, dy;
  cairo_rectangle_int_t bounds;  // top-level client coordinates
};
bool OpenCanvas(HWND handle, const cairo_region_t* clip, Canvas* canvas);
// Ends the drawing and tells the display what changed (the canvas's user
// coordinates, within the clip).
void CloseCanvas(Canvas* canvas, double x1, double y1, double x2, double y2);

// Notes a TextOutA for the tests (only while records are kept).
void RecordText(HWND window, int x, int y, const char* text, int length, const FontInfo& font);

}  // namespace gdi
}  // namespace plat_user
