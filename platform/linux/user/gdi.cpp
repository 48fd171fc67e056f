// GDI on the window model: device contexts that draw straight into a
// top-level window's pixels (children are regions of them), brushes, fonts
// rendered with pango, pattern fills and text output.
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <mutex>

#include "platform/linux/plat_text.h"
#include "platform/linux/plat_ui.h"
#include "platform/linux/user/user_internal.h"
#include "platform/linux/plat_faults.h"
#include "platform/testhooks.h"

namespace plat_user {
namespace {

// PatBlt answers this code by inverting the pixels already there; no brush takes part.
#define DSTINVERT_ROP 0x00550009u
// DrawText smooths the glyphs for these two qualities and leaves them unsmoothed for any other
// value.
#define ANTIALIASED_QUALITY_VALUE 4
#define CLEARTYPE_QUALITY_VALUE 5

const char* kUiFamily = "Sonrel UI";
// InitStock passes this negated, so it is the character height and not the height of the cell.
const int kUiFontPixels = 12;

// Lookup compares the kind as well as the handle, so a font handle given where a brush is wanted
// finds nothing.
enum Kind { kBrush, kFont, kDc };

// The first fields are the request; the last ones are results that Measure derives from it and
// that hold only while measured is true. Whoever changes the height, width or family afterwards
// must clear measured.
struct FontInfo {
  int height = 0, width = 0, escapement = 0, orientation = 0, weight = 0;
  bool italic = false, underline = false, strikeOut = false;
  DWORD charSet = 0, quality = 0;
  // Kept as asked, for the tests: the drawing does not use them.
  DWORD outPrecision = 0, clipPrecision = 0, pitchAndFamily = 0;
  std::string faceName;  // CP932, as asked
  std::string family;  // UTF-8
  // Worked out at first use: pango size and horizontal scale.
  bool measured = false;
  double pixelSize = 0;
  double xScale = 1;
  double ascent = 0;
};

// The brush and font are kept as handles and looked up again at each drawing call, because
// DeleteObject may have removed them meanwhile. The clip belongs to the entry in the table:
// CreatePaintDc copies it in and ReleaseDC destroys it. Other copies of this struct only borrow
// it.
struct DcInfo {
  HWND window = nullptr;
  cairo_region_t* clip = nullptr;  // client coordinates of the window; null: all of it
  HBRUSH brush = nullptr;
  HFONT font = nullptr;
  int bkMode = 0;
  COLORREF textColour = 0;
  COLORREF bkColour = 0;
};

// One struct serves all three kinds, and kind tells which members count. Copying it copies the
// clip pointer and not the region.
struct Object {
  Kind kind = kBrush;
  bool stock = false;
  COLORREF colour = 0;  // brushes
  bool nullBrush = false;
  FontInfo font;
  DcInfo dc;
};

// Guards the table and the handle counter. It is not recursive, so neither AddObject nor Lookup
// may be called while it is held.
std::mutex objectMutex;
std::map<uintptr_t, Object> objects;
// Handles go up by 4 and are not handed out again, so a handle kept after its object was deleted
// finds nothing instead of a newer object.
uintptr_t nextObject = 0x200000;
// Indexed by the stock object number that GetStockObject takes, and filled by InitStock; a
// function that reads these or uiFont calls InitStock first or works on a context, whose creation
// did.
HGDIOBJ stockBrushes[6];
HFONT uiFont;

PangoFontMap* fontMap;
PangoContext* pangoContext;
PangoContext* unhintedContext;  // for glyphs whose hinted outline is empty

// The table takes its own copy, and with it the ownership of a context's clip; the caller must not
// destroy that region afterwards.
HGDIOBJ AddObject(const Object& object) {
  std::lock_guard<std::mutex> lock(objectMutex);
  uintptr_t handle = nextObject;
  nextObject += 4;
  objects[handle] = object;
  return (HGDIOBJ)handle;
}

// Every TextOutA with the font it drew in, as asked (the first 4 096
// since the reset, so a long run stays flat).
std::mutex textsMutex;
std::vector<testhooks::TextRecord> textsDrawn;

// Copies the font's fields and not its handle, so a record still tells the truth after the font is
// deleted. The text is stored as the raw CP932 bytes, by length, since TextOutA does not need a
// terminator.
void RecordText(HWND window, int x, int y, const char* text, int length, const FontInfo& font) {
  if (!plat_faults::Recording()) return;  // a program keeps no record
  testhooks::TextRecord record;
  record.window = window;
  record.x = x;
  record.y = y;
  record.text.assign(text, (size_t)length);
  record.font.height = font.height;
  record.font.width = font.width;
  record.font.escapement = font.escapement;
  record.font.orientation = font.orientation;
  record.font.weight = font.weight;
  record.font.italic = font.italic;
  record.font.underline = font.underline;
  record.font.strikeOut = font.strikeOut;
  record.font.charSet = font.charSet;
  record.font.outPrecision = font.outPrecision;
  record.font.clipPrecision = font.clipPrecision;
  record.font.quality = font.quality;
  record.font.pitchAndFamily = font.pitchAndFamily;
  record.font.faceName = font.faceName;
  std::lock_guard<std::mutex> hold(textsMutex);
  // Once the list is full, later texts are dropped until ForgetTextsDrawn empties it.
  if (textsDrawn.size() < 4096) textsDrawn.push_back(record);
}

}  // namespace

void ForgetTextsDrawn() {
  std::lock_guard<std::mutex> hold(textsMutex);
  textsDrawn.clear();
}

namespace {

// The lock covers only the search. The pointer returned stays valid until DeleteObject or
// ReleaseDC erases that entry, whatever else is added or removed.
Object* Lookup(HGDIOBJ handle, Kind kind) {
  std::lock_guard<std::mutex> lock(objectMutex);
  auto it = objects.find((uintptr_t)handle);
  if (it == objects.end() || it->second.kind != kind) return nullptr;
  return &it->second;  // map nodes stay put
}

// The derived values start at zero and not at the struct's defaults, so Measure has to run before
// this font is drawn.
FontInfo DefaultFont(int height) {
  FontInfo font;
  font.height = height;
  font.width = 0;
  font.escapement = font.orientation = 0;
  font.weight = FW_NORMAL;
  font.italic = font.underline = font.strikeOut = false;
  font.charSet = DEFAULT_CHARSET;
  font.quality = DEFAULT_QUALITY;
  font.family = kUiFamily;
  font.measured = false;
  font.pixelSize = font.xScale = font.ascent = 0;
  return font;
}

// Functions that create objects call this first, so the stock objects take the first handles: the
// brushes 0x200000 to 0x200014 and the UI font 0x200018.
void InitStock() {
  static std::once_flag once;
  std::call_once(once, []() {
    const COLORREF colours[5] = {0x00FFFFFF, 0x00C0C0C0, 0x00808080, 0x00404040, 0x00000000};
    for (int i = 0; i < 6; ++i) {
      Object brush;
      brush.kind = kBrush;
      brush.stock = true;
      brush.colour = i < 5 ? colours[i] : 0;
      // The sixth brush is the null brush; its colour is only a filler, as PatBlt paints nothing
      // with it.
      brush.nullBrush = i == 5;
      stockBrushes[i] = AddObject(brush);
    }
    Object font;
    font.kind = kFont;
    font.stock = true;
    font.font = DefaultFont(-kUiFontPixels);
    uiFont = (HFONT)AddObject(font);
  });
}

// Looks beside the running program first and then, if built in, in the source directory. An empty
// result means no readable file was found.
std::string FontConfigFile() {
  const char* name = "60-sonrel-fonts.conf";
  char exe[4096];
  // readlink writes no terminator, so one byte is kept back for the zero added below.
  ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (length > 0) {
    exe[length] = 0;
    std::string dir(exe);
    size_t slash = dir.rfind('/');
    if (slash != std::string::npos) {
      dir.resize(slash);
      size_t parent = dir.rfind('/');
      // Drops the program's name and then its directory: /opt/app/bin/prog gives the prefix
      // /opt/app. For /bin/prog the prefix is empty, and the path then starts at /share.
      std::string prefix = parent == std::string::npos ? dir : dir.substr(0, parent);
      // Installed, the file sits where packages offer fontconfig files
      // (enabled for us alone, not for the whole system).
      std::string installed = prefix + "/share/fontconfig/conf.avail/" + name;
      if (access(installed.c_str(), R_OK) == 0) return installed;
    }
  }
#ifdef SONREL_FONTCONFIG_SOURCE_DIR
  // A build tree's programs and tests read it from the sources.
  std::string source = std::string(SONREL_FONTCONFIG_SOURCE_DIR) + "/" + name;
  if (access(source.c_str(), R_OK) == 0) return source;
#endif
  return std::string();
}

// How a context renders glyphs: smoothed or not, hinted fully or not at all;
// metrics are always hinted, so that advances stay whole pixels.
void SetGlyphOptions(PangoContext* context, bool smooth, cairo_hint_style_t hinting) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, smooth ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  cairo_font_options_set_hint_style(options, hinting);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
}

// Font map and context are made once and shared by all drawing. The aliases go first because the
// map resolves faces through fontconfig's current configuration.
void EnsurePango() {
  static std::once_flag once;
  std::call_once(once, []() {
    LoadFontAliases();
    fontMap = pango_cairo_font_map_new();
    pangoContext = pango_font_map_create_context(fontMap);
    SetGlyphOptions(pangoContext, false, CAIRO_HINT_STYLE_FULL);
    pango_cairo_context_set_resolution(pangoContext, 96.0);
  });
}

// The size comes from the argument, so Measure can ask for its probe size and DrawText for the
// final one. The caller frees the description.
PangoFontDescription* Describe(const FontInfo& font, double pixelSize) {
  PangoFontDescription* description = pango_font_description_new();
  pango_font_description_set_family(description, font.family.empty() ? kUiFamily : font.family.c_str());
  pango_font_description_set_absolute_size(description, pixelSize * PANGO_SCALE);
  int weight = font.weight <= 0 ? FW_NORMAL : font.weight;
  if (weight < 100) weight = 100;
  if (weight > 1000) weight = 1000;
  pango_font_description_set_weight(description, (PangoWeight)weight);
  pango_font_description_set_style(description, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return description;
}

// A positive height is the character cell (ascent plus descent), a negative
// one the character height without leading; the width is the average
// character width, honoured by scaling the face horizontally.
void Measure(FontInfo& font) {
  // Fonts reach this by reference into the table, so the result is kept and later calls with the
  // same font return here.
  if (font.measured) return;
  EnsurePango();
  const double probe = 100.0;
  PangoFontDescription* description = Describe(font, probe);
  PangoFontMetrics* metrics = pango_context_get_metrics(pangoContext, description, nullptr);
  double ascent = pango_font_metrics_get_ascent(metrics) / (double)PANGO_SCALE;
  double descent = pango_font_metrics_get_descent(metrics) / (double)PANGO_SCALE;
  pango_font_metrics_unref(metrics);
  PangoLayout* layout = pango_layout_new(pangoContext);
  pango_layout_set_font_description(layout, description);
  const char* sample = "abcdefghijklmnopqrstuvwxyz ";
  pango_layout_set_text(layout, sample, -1);
  int sampleWidth = 0, sampleHeight = 0;
  pango_layout_get_pixel_size(layout, &sampleWidth, &sampleHeight);
  g_object_unref(layout);
  pango_font_description_free(description);

  // A face that reports no ascent or descent counts as having a cell as tall as the probe, which
  // avoids a division by zero.
  double cell = ascent + descent > 0 ? ascent + descent : probe;
  int height = font.height;
  if (height == 0) height = kItemHeight;
  // If the cell is 125 at the 100-pixel probe, a height of 25 gives 100 * 25 / 125 = 20 pixels,
  // while -25 gives 25. The floor of 1 on the next line keeps tiny requests drawable.
  double pixelSize = height > 0 ? probe * height / cell : (double)-height;
  if (pixelSize < 1) pixelSize = 1;
  double scale = pixelSize / probe;
  font.pixelSize = pixelSize;
  font.ascent = ascent * scale;
  double average = sampleWidth / 27.0 * scale;
  int width = font.width < 0 ? -font.width : font.width;
  // A requested width of 0 leaves the face's own proportions. A negative width counts by its size,
  // so -6 with an average of 12 squeezes the text to 0.5.
  font.xScale = (width > 0 && average > 0) ? width / average : 1.0;
  font.measured = true;
}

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
    // A null run marks the end of a line. In this loop form continue still evaluates the condition
    // below, so the iterator moves on.
    if (!run) continue;
    PangoFont* hinted = run->item->analysis.font;
    PangoGlyphString* glyphs = run->glyphs;
    PangoRectangle runLogical;
    pango_layout_iter_get_run_extents(iter, nullptr, &runLogical);
    int baseline = pango_layout_iter_get_baseline(iter);
    // The pen position inside the run in pango units. It is advanced in the loop's header so that
    // glyphs skipped by continue still count; otherwise a redrawn glyph would land too far left.
    int advance = 0;
    PangoFont* plain = nullptr;
    for (int i = 0; i < glyphs->num_glyphs; advance += glyphs->glyphs[i].geometry.width, ++i) {
      PangoGlyphInfo& info = glyphs->glyphs[i];
      if (info.glyph == PANGO_GLYPH_EMPTY || (info.glyph & PANGO_GLYPH_UNKNOWN_FLAG)) continue;
      PangoRectangle ink;
      pango_font_get_glyph_extents(hinted, info.glyph, &ink, nullptr);
      // The hinted glyph has ink, so pango_cairo_show_layout has already drawn it; drawing it
      // again would change its pixels.
      if (ink.width > 0 && ink.height > 0) continue;
      // Cluster values are byte offsets within the run's item, so the item's own offset is added:
      // offset 6 and cluster 3 read the character at byte 9 of the layout's text. White space is
      // empty by nature and is left alone.
      if (g_unichar_isspace(g_utf8_get_char(text + run->item->offset + glyphs->log_clusters[i]))) continue;
      // The unhinted font is loaded only when a run has a collapsed glyph, and at most once per
      // run. It belongs to one run because the next one may use another face.
      if (!plain) {
        if (!unhintedContext) unhintedContext = pango_font_map_create_context(fontMap);
        PangoContext* unhinted = unhintedContext;
        pango_cairo_update_context(cr, unhinted);
        pango_cairo_context_set_resolution(unhinted, 96.0);
        // The context is shared between calls, so the smoothing has to be set again to match the
        // text being drawn now.
        SetGlyphOptions(unhinted, smooth, CAIRO_HINT_STYLE_NONE);
        PangoFontDescription* description = pango_font_describe_with_absolute_size(hinted);
        plain = pango_font_map_load_font(fontMap, unhinted, description);
        pango_font_description_free(description);
        // Without an unhinted font the rest of this run stays as the hinted layout drew it; the
        // next run is still tried.
        if (!plain) break;
      }
      pango_font_get_glyph_extents(plain, info.glyph, &ink, nullptr);
      if (ink.width <= 0 || ink.height <= 0) continue;  // a space: nothing to draw
      PangoGlyphString* one = pango_glyph_string_new();
      pango_glyph_string_set_size(one, 1);
      // The glyph is copied with its geometry, so any offset the layout gave it is kept. The
      // cluster is reset because this string has only one.
      one->glyphs[0] = info;
      one->log_clusters[0] = 0;
      // Positions are in pango units: a run starting at 10240 with an advance of 8192 puts the
      // glyph (10240 + 8192) / 1024 = 18 pixels from the origin.
      cairo_move_to(cr, originX + (double)(runLogical.x + advance) / PANGO_SCALE,
                    originY + (double)baseline / PANGO_SCALE);
      pango_cairo_show_glyph_string(cr, plain, one);
      pango_glyph_string_free(one);
    }
    if (plain) g_object_unref(plain);
  } while (pango_layout_iter_next_run(iter));
  pango_layout_iter_free(iter);
}

// A COLORREF holds red in its lowest byte, and cairo wants each part from 0 to 1: 0x000000FF
// becomes (1, 0, 0).
void SetColour(cairo_t* cr, COLORREF colour) {
  cairo_set_source_rgb(cr, GetRValue(colour) / 255.0, GetGValue(colour) / 255.0, GetBValue(colour) / 255.0);
}

// A cairo context on the top-level's pixels with the origin at `window`'s
// client origin, clipped to the window, its ancestors and `clip`.
struct Canvas {
  cairo_t* cr;
  // Holding the window here keeps it alive, between OpenCanvas and CloseCanvas, even if its handle
  // goes away in the meantime.
  std::shared_ptr<Window> top;
  // The window's client origin within the top-level's pixels, added when going from window to
  // top-level coordinates.
  int dx, dy;
  cairo_rectangle_int_t bounds;  // top-level client coordinates
};

// On true the caller draws in the window's own coordinates and must finish with CloseCanvas. On
// false nothing is left to release and the canvas is not filled in; that covers a missing window
// as well as one with no visible area.
bool OpenCanvas(HWND handle, const cairo_region_t* clip, Canvas* canvas) {
  std::shared_ptr<Window> window = Find(handle);
  if (!window || window->destroying) return false;
  std::shared_ptr<Window> top = TopLevelOf(handle);
  if (!top || !top->pixels) return false;
  int dx, dy;
  ClientOffset(*window, &dx, &dy);
  cairo_rectangle_int_t bounds = {dx, dy, window->clientWidth, window->clientHeight};
  cairo_region_t* area = cairo_region_create_rectangle(&bounds);
  // Each ancestor's client area bounds what a child can show.
  std::shared_ptr<Window> current = window;
  // A child at (10, 10) of 100 by 50 inside a parent of 80 by 40 keeps only 70 by 30. All areas
  // are in top-level coordinates, so they can be intersected directly.
  while (current->parent) {
    std::shared_ptr<Window> parent = Find(current->parent);
    if (!parent) break;
    int px, py;
    ClientOffset(*parent, &px, &py);
    cairo_rectangle_int_t parentArea = {px, py, parent->clientWidth, parent->clientHeight};
    cairo_region_intersect_rectangle(area, &parentArea);
    current = parent;
  }
  if (clip) {
    // The clip still belongs to the device context, so a copy is moved to top-level coordinates;
    // moving the original would shift it further with each drawing call.
    cairo_region_t* shifted = cairo_region_copy(clip);
    cairo_region_translate(shifted, dx, dy);
    cairo_region_intersect(area, shifted);
    cairo_region_destroy(shifted);
  }
  if (cairo_region_is_empty(area)) {
    cairo_region_destroy(area);
    return false;
  }
  cairo_region_get_extents(area, &canvas->bounds);
  cairo_t* cr = cairo_create(top->pixels);
  int count = cairo_region_num_rectangles(area);
  for (int i = 0; i < count; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(area, i, &r);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  }
  // The clip rectangles are in top-level coordinates, so they must be set before the translation
  // below moves the origin to the window's.
  cairo_clip(cr);
  cairo_region_destroy(area);
  cairo_translate(cr, dx, dy);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  canvas->cr = cr;
  canvas->top = top;
  canvas->dx = dx;
  canvas->dy = dy;
  return true;
}

// Ends what OpenCanvas began and reports the change. The corners are in the window's coordinates
// and may come in any order.
void CloseCanvas(Canvas* canvas, double x1, double y1, double x2, double y2) {
  cairo_destroy(canvas->cr);
  cairo_surface_mark_dirty(canvas->top->pixels);
  // What changed, in top-level coordinates, within the clip.
  int left = (int)std::floor(std::min(x1, x2)) + canvas->dx;
  int top = (int)std::floor(std::min(y1, y2)) + canvas->dy;
  int right = (int)std::ceil(std::max(x1, x2)) + canvas->dx;
  int bottom = (int)std::ceil(std::max(y1, y2)) + canvas->dy;
  cairo_rectangle_int_t changed = {left, top, right - left, bottom - top};
  cairo_region_t* region = cairo_region_create_rectangle(&changed);
  // Nothing outside the canvas's bounds can have changed, so the report is cut to them, and there
  // is none if nothing remains.
  cairo_region_intersect_rectangle(region, &canvas->bounds);
  if (!cairo_region_is_empty(region)) {
    cairo_region_get_extents(region, &changed);
    plat_ui::PixelsChanged(canvas->top->handle, changed.x, changed.y, changed.width, changed.height);
  }
  cairo_region_destroy(region);
}

// Lays out and draws `utf8` with its cell's top-left at (x, y), as TextOutA.
void DrawText(cairo_t* cr, FontInfo& font, const std::string& utf8, int x, int y, COLORREF colour,
              bool opaque, COLORREF background, double* extentX, double* extentY) {
  // Must come first: it fills in the pixelSize, xScale and ascent used below. The extents handed
  // back are the corners of the drawn cell in the canvas's coordinates, in the form CloseCanvas
  // takes.
  Measure(font);
  PangoFontDescription* description = Describe(font, font.pixelSize);
  pango_cairo_update_context(cr, pangoContext);
  bool smooth = font.quality == ANTIALIASED_QUALITY_VALUE || font.quality == CLEARTYPE_QUALITY_VALUE;
  // The context is shared by all fonts, so the options are set for each text; otherwise the
  // smoothing of the previous one would carry over.
  SetGlyphOptions(pangoContext, smooth, CAIRO_HINT_STYLE_FULL);
  PangoLayout* layout = pango_layout_new(pangoContext);
  pango_layout_set_font_description(layout, description);
  // Line breaks in the text do not start a new line, so the output stays a single row.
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
  // A positive height is the requested cell and sets the background's height exactly; otherwise
  // the layout's own height is used.
  double cellHeight = font.height > 0 ? font.height : logical.height;

  cairo_save(cr);
  cairo_translate(cr, x, y);
  // The escapement is in tenths of a degree, counter-clockwise, while cairo turns clockwise with y
  // pointing down, hence the minus: 900 turns by -90 degrees and the text runs upwards.
  if (font.escapement % 3600 != 0) cairo_rotate(cr, -(font.escapement / 10.0) * M_PI / 180.0);
  // Cairo applies the last transformation first: the text is stretched along its own baseline,
  // then turned, then moved to (x, y). Scaling before the rotation call would stretch along the
  // page instead.
  cairo_scale(cr, font.xScale, 1.0);
  if (opaque) {
    SetColour(cr, background);
    // The width is the layout's unscaled one, because cairo_scale stretches the background
    // together with the glyphs.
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
  // All four corners are needed, since after a rotation any of them can be the outermost. They are
  // mapped before cairo_restore, while the text's transformation still applies.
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
  // Subtracting the canvas's origin turns device positions into window coordinates. Each side gets
  // 2 pixels more: a cell 50 wide at x = 10 gives 8 to 62.
  extentX[0] = minX - ox - 2;
  extentY[0] = minY - oy - 2;
  extentX[1] = maxX - ox + 2;
  extentY[1] = maxY - oy + 2;
}

}  // namespace

// Runs once, and a failure is not retried: the program then goes on with fontconfig's own
// configuration.
void LoadFontAliases() {
  static std::once_flag once;
  std::call_once(once, []() {
    std::string file = FontConfigFile();
    if (file.empty()) {
      fprintf(stderr, "sonrel: font aliases not found; Japanese faces fall back to fontconfig's defaults\n");
      return;
    }
    FcInit();
    // A fresh configuration with our aliases added last, made current before
    // pango or GTK build their font maps.
    FcConfig* config = FcInitLoadConfig();
    if (!config) return;
    // The font set is built only after the aliases are parsed, and the configuration becomes
    // current only if both steps succeed, so a half-made one is never used.
    if (!FcConfigParseAndLoad(config, (const FcChar8*)file.c_str(), FcTrue) || !FcConfigBuildFonts(config)) {
      fprintf(stderr, "sonrel: cannot load font aliases from %s\n", file.c_str());
      FcConfigDestroy(config);
      return;
    }
    FcConfigSetCurrent(config);
    FcConfigDestroy(config);  // the current configuration keeps its own reference
  });
}

// Asks the font map for the face and reads the family back from the font that was loaded, which
// may differ from the name asked for. An empty string means that none was loaded.
std::string ResolvedFamily(const char* cp932Face) {
  EnsurePango();
  FontInfo font = DefaultFont(16);
  font.family = plat_text::Cp932ToUtf8(cp932Face);
  PangoFontDescription* description = Describe(font, 16);
  PangoFont* loaded = pango_font_map_load_font(fontMap, pangoContext, description);
  pango_font_description_free(description);
  if (!loaded) return std::string();
  PangoFontDescription* used = pango_font_describe(loaded);
  std::string family = pango_font_description_get_family(used) ? pango_font_description_get_family(used) : "";
  pango_font_description_free(used);
  g_object_unref(loaded);
  return family;
}

// An unknown handle is reported as a null brush, so a caller that checks only isNull paints
// nothing. PatBlt needs to tell the two apart and looks the handle up again.
COLORREF BrushColour(HBRUSH brush, bool* isNull) {
  InitStock();
  Object* object = Lookup(brush, kBrush);
  if (!object) {
    *isNull = true;
    return 0;
  }
  *isNull = object->nullBrush;
  return object->colour;
}

// The new context starts with the white brush, the UI font and opaque black on white text. The
// clip is copied, so the caller keeps its own region; ReleaseDC frees the copy. Null when the
// window is not live.
HDC CreatePaintDc(HWND window, const cairo_region_t* clip) {
  InitStock();
  if (!IsLive(window)) return nullptr;
  Object dc;
  dc.kind = kDc;
  dc.stock = false;
  dc.dc.window = window;
  dc.dc.clip = clip ? cairo_region_copy(clip) : nullptr;
  dc.dc.brush = stockBrushes[WHITE_BRUSH];
  dc.dc.font = uiFont;
  dc.dc.bkMode = OPAQUE;
  dc.dc.textColour = 0x00000000;
  dc.dc.bkColour = 0x00FFFFFF;
  return (HDC)AddObject(dc);
}

// Draws without a device context or clip region, so only the window and its ancestors bound it.
// Empty or negative sizes are ignored, unlike in PatBlt, which flips negative ones.
void FillRect(HWND window, int x, int y, int width, int height, COLORREF colour) {
  if (width <= 0 || height <= 0) return;
  Canvas canvas;
  if (!OpenCanvas(window, nullptr, &canvas)) return;
  SetColour(canvas.cr, colour);
  cairo_rectangle(canvas.cr, x, y, width, height);
  cairo_fill(canvas.cr);
  CloseCanvas(&canvas, x, y, x + width, y + height);
}

// Draws over what is there, without a background. Returns the width of the text, or 0 when nothing
// could be drawn; the width is not shortened by clipWidth.
int DrawUiText(HWND window, const std::string& utf8, int x, int y, int clipWidth, COLORREF colour) {
  InitStock();
  Object* object = Lookup(uiFont, kFont);
  if (!object || utf8.empty()) return 0;
  Canvas canvas;
  if (!OpenCanvas(window, nullptr, &canvas)) return 0;
  // A clipWidth of zero or less means no limit. The clip narrows the one OpenCanvas set and runs
  // from 4 pixels above y to 60 below it.
  if (clipWidth > 0) {
    cairo_rectangle(canvas.cr, x, y - 4, clipWidth, 64);
    cairo_clip(canvas.cr);
  }
  double ex[2], ey[2];
  DrawText(canvas.cr, object->font, utf8, x, y, colour, false, 0, ex, ey);
  CloseCanvas(&canvas, ex[0], ey[0], ex[1], ey[1]);
  // Takes off the 2-pixel margins DrawText added on both sides: 8 to 62 is 54, less 4 leaves 50.
  return (int)(ex[1] - ex[0] - 4);
}

// Measures without a canvas, so it works before a window has pixels. The UI font asks for no
// width, its xScale is 1, and the layout's width needs no scaling.
int UiTextWidth(const std::string& utf8) {
  InitStock();
  Object* object = Lookup(uiFont, kFont);
  if (!object || utf8.empty()) return 0;
  Measure(object->font);
  PangoFontDescription* description = Describe(object->font, object->font.pixelSize);
  PangoLayout* layout = pango_layout_new(pangoContext);
  pango_layout_set_font_description(layout, description);
  pango_layout_set_text(layout, utf8.data(), (int)utf8.size());
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  pango_font_description_free(description);
  return width;
}

}  // namespace plat_user

using namespace plat_user;

namespace plat_ui {

// Gives direct access to the surface's memory, which stays the window's own: the caller must not
// free it or use it after the surface is gone. The flush completes pending drawing first.
bool WindowPixels(HWND topLevel, PixelBuffer* out) {
  std::shared_ptr<Window> window = Find(topLevel);
  if (!window || !window->pixels || !out) return false;
  cairo_surface_flush(window->pixels);
  out->pixels = (uint32_t*)cairo_image_surface_get_data(window->pixels);
  out->width = window->clientWidth;
  out->height = window->clientHeight;
  out->stride = cairo_image_surface_get_stride(window->pixels);
  return true;
}

}  // namespace plat_ui

namespace testhooks {

// Returns a copy made under the lock, so drawing that goes on meanwhile does not alter the
// caller's list.
std::vector<TextRecord> TextsDrawn() {
  std::lock_guard<std::mutex> hold(textsMutex);
  return textsDrawn;
}

// Takes window coordinates, also for a child, and reads from the top-level's pixels. CLR_INVALID
// stands for any point that cannot be read.
COLORREF ReadPixel(HWND handle, int x, int y) {
  std::shared_ptr<Window> window = Find(handle);
  if (!window || x < 0 || y < 0 || x >= window->clientWidth || y >= window->clientHeight) return CLR_INVALID;
  int dx, dy;
  ClientOffset(*window, &dx, &dy);
  std::shared_ptr<Window> top = TopLevelOf(handle);
  plat_ui::PixelBuffer buffer;
  if (!top || !plat_ui::WindowPixels(top->handle, &buffer)) return CLR_INVALID;
  x += dx;
  y += dy;
  // A child may reach beyond its top-level, so a point inside the child still has to be checked
  // against the buffer.
  if (x >= buffer.width || y >= buffer.height) return CLR_INVALID;
  // The stride is in bytes and may exceed four times the width, so the address is worked out in
  // bytes.
  uint32_t pixel = *(uint32_t*)((uint8_t*)buffer.pixels + (size_t)y * buffer.stride + (size_t)x * 4);
  // The surface keeps red in the higher byte and a COLORREF in the lowest: the pixel 0x00336699
  // comes back as 0x00996633.
  return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
}

// Writes the whole top-level window, even when the handle is a child's. The flush makes the latest
// drawing part of the image.
bool SavePng(HWND handle, const std::string& hostPath) {
  std::shared_ptr<Window> top = TopLevelOf(handle);
  if (!top || !top->pixels) return false;
  if (top->clientWidth <= 0 || top->clientHeight <= 0) return false;
  cairo_surface_flush(top->pixels);
  return cairo_surface_write_to_png(top->pixels, hostPath.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace testhooks

extern "C" {

// Each call makes a new context with the default brush, font and colours, so nothing selected
// earlier carries over. It stays in the table until ReleaseDC.
HDC WINAPI GetDC(HWND window) {
  if (!window) return nullptr;
  std::shared_ptr<Window> target = Find(window);
  if (!target || target->destroying) return nullptr;
  return CreatePaintDc(window, nullptr);
}

int WINAPI ReleaseDC(HWND window, HDC dc) {
  (void)window;
  // Searches the table itself instead of calling Lookup, because the lock has to be held over both
  // the search and the erase, and Lookup would take it a second time.
  std::lock_guard<std::mutex> lock(objectMutex);
  auto it = objects.find((uintptr_t)dc);
  if (it == objects.end() || it->second.kind != kDc) return 0;
  if (it->second.dc.clip) cairo_region_destroy(it->second.dc.clip);
  objects.erase(it);
  return 1;
}

HGDIOBJ WINAPI GetStockObject(int index) {
  InitStock();
  if (index < WHITE_BRUSH || index > NULL_BRUSH) return nullptr;
  return stockBrushes[index];
}

// The top byte is cleared so that only red, green and blue are kept.
HBRUSH WINAPI CreateSolidBrush(COLORREF colour) {
  InitStock();
  Object brush;
  brush.kind = kBrush;
  brush.stock = false;
  brush.colour = colour & 0x00FFFFFF;
  brush.nullBrush = false;
  return (HBRUSH)AddObject(brush);
}

HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object) {
  // Lookup locks the table itself, so it has to run before the lock below is taken.
  Object* target = Lookup(dc, kDc);
  if (!target || !object) return nullptr;
  std::lock_guard<std::mutex> lock(objectMutex);
  auto it = objects.find((uintptr_t)object);
  if (it == objects.end()) return nullptr;
  // Stays null when the object is itself a device context, which cannot be selected. Otherwise the
  // old handle is returned, so that the caller can put it back.
  HGDIOBJ previous = nullptr;
  if (it->second.kind == kBrush) {
    previous = target->dc.brush;
    target->dc.brush = (HBRUSH)object;
  } else if (it->second.kind == kFont) {
    previous = target->dc.font;
    target->dc.font = (HFONT)object;
  }
  return previous;
}

BOOL WINAPI DeleteObject(HGDIOBJ object) {
  std::lock_guard<std::mutex> lock(objectMutex);
  auto it = objects.find((uintptr_t)object);
  // Device contexts are refused here; they go through ReleaseDC, which also frees their clip.
  if (it == objects.end() || it->second.kind == kDc) return FALSE;
  // Stock objects report success but stay, since their handles are shared by every context.
  if (it->second.stock) return TRUE;
  // A brush or font still selected into a context stays usable there until
  // it is deselected, as the system keeps it alive; here it simply goes.
  objects.erase(it);
  return TRUE;
}

BOOL WINAPI PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  Object* target = Lookup(dc, kDc);
  if (!target) return FALSE;
  // A copy of the settings, whose clip pointer still refers to the table's region; it is only read
  // here.
  DcInfo info = target->dc;
  // A negative size extends to the left or upwards: x = 10 with width -4 becomes x = 6 with width
  // 4.
  if (width < 0) {
    x += width;
    width = -width;
  }
  if (height < 0) {
    y += height;
    height = -height;
  }
  COLORREF colour = 0;
  bool invert = false;
  if (rop == PATCOPY) {
    bool isNull = true;
    colour = BrushColour(info.brush, &isNull);
    // BrushColour reports a missing brush and the null brush alike. This second look separates
    // them: a deleted brush fails, while the null brush succeeds without painting.
    if (!Lookup(info.brush, kBrush)) return FALSE;
    if (isNull) return TRUE;
  } else if (rop == BLACKNESS) {
    colour = 0x00000000;
  } else if (rop == WHITENESS) {
    colour = 0x00FFFFFF;
  } else if (rop == DSTINVERT_ROP) {
    invert = true;
  } else {
    return FALSE;
  }
  if (width == 0 || height == 0) return TRUE;
  Canvas canvas;
  // No canvas is not in itself an error: a live window that is hidden behind its bounds or clip
  // counts as painted.
  if (!OpenCanvas(info.window, info.clip, &canvas)) return IsLive(info.window) ? TRUE : FALSE;
  if (invert) {
    // The difference from white is 1 minus the old value in each channel, so 0x20 becomes 0xDF,
    // and a second call restores the pixels.
    cairo_set_operator(canvas.cr, CAIRO_OPERATOR_DIFFERENCE);
    cairo_set_source_rgb(canvas.cr, 1, 1, 1);
  } else {
    SetColour(canvas.cr, colour);
  }
  cairo_rectangle(canvas.cr, x, y, width, height);
  cairo_fill(canvas.cr);
  // The sums are made in double because x + width could overflow an int.
  CloseCanvas(&canvas, x, y, (double)x + width, (double)y + height);
  return TRUE;
}

// Stores the request unmeasured and returns its handle; the face is matched when the font is first
// drawn. Without a face name the UI family from DefaultFont stays.
HFONT WINAPI CreateFontA(int height, int width, int escapement, int orientation, int weight,
                         DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                         DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                         DWORD pitchAndFamily, LPCSTR faceName) {
  InitStock();
  Object font;
  font.kind = kFont;
  font.stock = false;
  font.font = DefaultFont(height);
  font.font.width = width;
  font.font.escapement = escapement;
  font.font.orientation = orientation;
  font.font.weight = weight;
  font.font.italic = italic != 0;
  font.font.underline = underline != 0;
  font.font.strikeOut = strikeOut != 0;
  font.font.charSet = charSet;
  font.font.quality = quality;
  font.font.outPrecision = outPrecision;
  font.font.clipPrecision = clipPrecision;
  font.font.pitchAndFamily = pitchAndFamily;
  // The system takes at most 31 bytes of a face name.
  if (faceName && faceName[0]) {
    size_t length = strnlen(faceName, 31);
    font.font.family = plat_text::Cp932ToUtf8(faceName, length);
    font.font.faceName.assign(faceName, length);
  }
  return (HFONT)AddObject(font);
}

BOOL WINAPI TextOutA(HDC dc, int x, int y, LPCSTR text, int length) {
  Object* target = Lookup(dc, kDc);
  if (!target || length < 0 || (length > 0 && !text)) return FALSE;
  if (length == 0) return TRUE;
  DcInfo info = target->dc;
  Object* fontObject = Lookup(info.font, kFont);
  // The selected font may have been deleted since it was selected; the text is then drawn in the
  // UI font.
  if (!fontObject) fontObject = Lookup(uiFont, kFont);
  if (!fontObject) return FALSE;
  // Recorded before the canvas is opened, so a text also counts when clipping leaves nothing of it
  // visible.
  RecordText(info.window, x, y, text, length, fontObject->font);
  std::string utf8 = plat_text::Cp932ToUtf8(text, (size_t)length);
  Canvas canvas;
  if (!OpenCanvas(info.window, info.clip, &canvas)) return IsLive(info.window) ? TRUE : FALSE;
  double ex[2], ey[2];
  // The font is passed as it lies in the table, not as a copy, so what Measure works out is there
  // for the next text.
  DrawText(canvas.cr, fontObject->font, utf8, x, y, info.textColour, info.bkMode == OPAQUE, info.bkColour, ex, ey);
  CloseCanvas(&canvas, ex[0], ey[0], ex[1], ey[1]);
  return TRUE;
}

// Returns the previous mode; 0 stands for an unknown context or mode, and then nothing changes.
int WINAPI SetBkMode(HDC dc, int mode) {
  Object* target = Lookup(dc, kDc);
  if (!target || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  int previous = target->dc.bkMode;
  target->dc.bkMode = mode;
  return previous;
}

int WINAPI GetBkMode(HDC dc) {
  Object* target = Lookup(dc, kDc);
  return target ? target->dc.bkMode : 0;
}

// The top byte is dropped before storing, so a later call returns a plain colour that cannot be
// mistaken for CLR_INVALID.
COLORREF WINAPI SetTextColor(HDC dc, COLORREF colour) {
  Object* target = Lookup(dc, kDc);
  if (!target) return CLR_INVALID;
  COLORREF previous = target->dc.textColour;
  target->dc.textColour = colour & 0x00FFFFFF;
  return previous;
}

}  // extern "C"
