// Text on a window's pixels: TextOutA and the controls' text, laid out by
// pango in the font's size and scale, rotated by its escapement.
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/linux/plat_text.h"
#include "platform/linux/user/gdi_internal.h"

// The quality values that ask for smoothed glyphs.
#define ANTIALIASED_QUALITY_VALUE 4
#define CLEARTYPE_QUALITY_VALUE 5

namespace plat_user {
namespace gdi {
namespace {

// The hinted outline of a few glyphs collapses to nothing at some sizes: the
// panel face's underscore at a 16-pixel cell is a bar thinner than a pixel
// that its hints snap to zero height. Such a glyph is drawn again from the
// unhinted outline, at the place the hinted layout gave it, so that every
// other glyph keeps its hinted pixels.
void RedrawCollapsedGlyphs(cairo_t* cr, PangoLayout* layout, double originX, double originY, bool smooth) {
  const char* text = pango_layout_get_text(layout);
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
    if (!run) continue;
    PangoFont* hinted = run->item->analysis.font;
    PangoGlyphString* glyphs = run->glyphs;
    PangoRectangle runLogical;
    pango_layout_iter_get_run_extents(iter, nullptr, &runLogical);
    int baseline = pango_layout_iter_get_baseline(iter);
    int advance = 0;
    PangoFont* plain = nullptr;
    for (int i = 0; i < glyphs->num_glyphs; advance += glyphs->glyphs[i].geometry.width, ++i) {
      PangoGlyphInfo& info = glyphs->glyphs[i];
      if (info.glyph == PANGO_GLYPH_EMPTY || (info.glyph & PANGO_GLYPH_UNKNOWN_FLAG)) continue;
      PangoRectangle ink;
      pango_font_get_glyph_extents(hinted, info.glyph, &ink, nullptr);
      if (ink.width > 0 && ink.height > 0) continue;
      if (g_unichar_isspace(g_utf8_get_char(text + run->item->offset + glyphs->log_clusters[i]))) continue;
      if (!plain) {
        PangoContext* unhinted = UnhintedContext();
        pango_cairo_update_context(cr, unhinted);
        pango_cairo_context_set_resolution(unhinted, 96.0);
        SetGlyphOptions(unhinted, smooth, CAIRO_HINT_STYLE_NONE);
        PangoFontDescription* description = pango_font_describe_with_absolute_size(hinted);
        plain = pango_font_map_load_font(FontMap(), unhinted, description);
        pango_font_description_free(description);
        if (!plain) break;
      }
      pango_font_get_glyph_extents(plain, info.glyph, &ink, nullptr);
      if (ink.width <= 0 || ink.height <= 0) continue;  // a space: nothing to draw
      PangoGlyphString* one = pango_glyph_string_new();
      pango_glyph_string_set_size(one, 1);
      one->glyphs[0] = info;
      one->log_clusters[0] = 0;
      cairo_move_to(cr, originX + (double)(runLogical.x + advance) / PANGO_SCALE,
                    originY + (double)baseline / PANGO_SCALE);
      pango_cairo_show_glyph_string(cr, plain, one);
      pango_glyph_string_free(one);
    }
    if (plain) g_object_unref(plain);
  } while (pango_layout_iter_next_run(iter));
  pango_layout_iter_free(iter);
}

// Lays out and draws `utf8` with its cell's top-left at (x, y), as TextOutA.
void DrawText(cairo_t* cr, FontInfo& font, const std::string& utf8, int x, int y, COLORREF colour,
              bool opaque, COLORREF background, double* extentX, double* extentY) {
  Measure(font);
  PangoFontDescription* description = Describe(font, font.pixelSize);
  PangoContext* pangoContext = HintedContext();
  pango_cairo_update_context(cr, pangoContext);
  bool smooth = font.quality == ANTIALIASED_QUALITY_VALUE || font.quality == CLEARTYPE_QUALITY_VALUE;
  SetGlyphOptions(pangoContext, smooth, CAIRO_HINT_STYLE_FULL);
  PangoLayout* layout = pango_layout_new(pangoContext);
  pango_layout_set_font_description(layout, description);
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  if (font.underline || font.strikeOut) {
    PangoAttrList* attributes = pango_attr_list_new();
    if (font.underline) pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (font.strikeOut) pango_attr_list_insert(attributes, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
  }
  pango_layout_set_text(layout, utf8.data(), (int)utf8.size());
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  int baseline = pango_layout_get_baseline(layout) / PANGO_SCALE;
  double cellHeight = font.height > 0 ? font.height : logical.height;

  cairo_save(cr);
  cairo_translate(cr, x, y);
  if (font.escapement % 3600 != 0) cairo_rotate(cr, -(font.escapement / 10.0) * M_PI / 180.0);
  cairo_scale(cr, font.xScale, 1.0);
  if (opaque) {
    SetColour(cr, background);
    cairo_rectangle(cr, 0, 0, logical.width, cellHeight);
    cairo_fill(cr);
  }
  SetColour(cr, colour);
  // The layout's baseline goes where the font's ascent puts it in the cell.
  cairo_move_to(cr, 0, std::round(font.ascent) - baseline);
  pango_cairo_show_layout(cr, layout);
  RedrawCollapsedGlyphs(cr, layout, 0, std::round(font.ascent) - baseline, smooth);
  // The extent on the page, rotation included, for the screen update.
  double corners[4][2] = {{0, 0}, {(double)logical.width, 0}, {0, cellHeight}, {(double)logical.width, cellHeight}};
  double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
  for (auto& corner : corners) {
    double cx = corner[0], cy = corner[1];
    cairo_user_to_device(cr, &cx, &cy);
    minX = std::min(minX, cx);
    minY = std::min(minY, cy);
    maxX = std::max(maxX, cx);
    maxY = std::max(maxY, cy);
  }
  cairo_restore(cr);
  g_object_unref(layout);
  pango_font_description_free(description);
  // Device coordinates back to the canvas's (translated) user space.
  double ox = 0, oy = 0;
  cairo_user_to_device(cr, &ox, &oy);
  extentX[0] = minX - ox - 2;
  extentY[0] = minY - oy - 2;
  extentX[1] = maxX - ox + 2;
  extentY[1] = maxY - oy + 2;
}

}  // namespace
}  // namespace gdi
}  // namespace plat_user

namespace plat_user {

using namespace gdi;

int DrawUiText(HWND window, const std::string& utf8, int x, int y, int clipWidth, COLORREF colour) {
  InitStock();
  Object* object = Lookup(UiFont(), kFont);
  if (!object || utf8.empty()) return 0;
  Canvas canvas;
  if (!OpenCanvas(window, nullptr, &canvas)) return 0;
  if (clipWidth > 0) {
    cairo_rectangle(canvas.cr, x, y - 4, clipWidth, 64);
    cairo_clip(canvas.cr);
  }
  double ex[2], ey[2];
  DrawText(canvas.cr, object->font, utf8, x, y, colour, false, 0, ex, ey);
  CloseCanvas(&canvas, ex[0], ey[0], ex[1], ey[1]);
  return (int)(ex[1] - ex[0] - 4);
}

}  // namespace plat_user

using namespace plat_user;
using namespace plat_user::gdi;

extern "C" {

BOOL WINAPI TextOutA(HDC dc, int x, int y, LPCSTR text, int length) {
  Object* target = Lookup(dc, kDc);
  if (!target || length < 0 || (length > 0 && !text)) return FALSE;
  if (length == 0) return TRUE;
  DcInfo info = target->dc;
  Object* fontObject = Lookup(info.font, kFont);
  if (!fontObject) fontObject = Lookup(UiFont(), kFont);
  if (!fontObject) return FALSE;
  RecordText(info.window, x, y, text, length, fontObject->font);
  std::string utf8 = plat_text::Cp932ToUtf8(text, (size_t)length);
  Canvas canvas;
  if (!OpenCanvas(info.window, info.clip, &canvas)) return IsLive(info.window) ? TRUE : FALSE;
  double ex[2], ey[2];
  DrawText(canvas.cr, fontObject->font, utf8, x, y, info.textColour, info.bkMode == OPAQUE, info.bkColour, ex, ey);
  CloseCanvas(&canvas, ex[0], ey[0], ex[1], ey[1]);
  // The extent carries two pixels of margin on each side.
  cairo_rectangle_int_t extent = {(int)std::floor(ex[0]) + 2, (int)std::floor(ey[0]) + 2,
                                  (int)std::ceil(ex[1] - ex[0]) - 4, (int)std::ceil(ey[1] - ey[0]) - 4};
  NoteTextDrawn(info.window, x, y, extent, utf8, info.bkMode == OPAQUE);
  return TRUE;
}

}  // extern "C"
