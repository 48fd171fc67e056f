// Fonts: CreateFontA, the pango context that fonts are measured and drawn
// with, how a font's height and width become a pango size and scale, and the
// measuring the controls use.
#include <pango/pangocairo.h>
#include <string.h>

#include <mutex>
#include <string>

#include "platform/linux/plat_text.h"
#include "platform/linux/user/gdi_internal.h"

namespace plat_user {
namespace gdi {
namespace {

// The family Describe falls back on when a font names none, and the one DefaultFont starts every
// font with.
const char* kUiFamily = "Sonrel UI";

// All three stay null until first use. EnsurePango sets the first two once, so code that reaches
// them through FontMap or HintedContext needs EnsurePango or Measure to have run before.
PangoFontMap* g_fontMap;
PangoContext* g_pangoContext;
PangoContext* g_unhintedContext;  // for glyphs whose hinted outline is empty

}  // namespace

// Gives a font that asks for nothing but a height. pixelSize, xScale and ascent are zero and mean
// nothing until Measure has run; a font drawn with an xScale of 0 would have no width.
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

// Replaces the context's options as a whole. Pango copies them, so they are destroyed here at
// once. Metrics stay hinted whatever the outline hinting is, which keeps advances on whole pixels.
void SetGlyphOptions(PangoContext* context, bool smooth, cairo_hint_style_t hinting) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, smooth ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  cairo_font_options_set_hint_style(options, hinting);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
}

// The order matters: the aliases have to be in fontconfig's current configuration before the font
// map exists, or the map could match faces without them.
void EnsurePango() {
  static std::once_flag once;
  std::call_once(once, []() {
    LoadFontAliases();
    g_fontMap = pango_cairo_font_map_new();
    g_pangoContext = pango_font_map_create_context(g_fontMap);
    SetGlyphOptions(g_pangoContext, false, CAIRO_HINT_STYLE_FULL);
    pango_cairo_context_set_resolution(g_pangoContext, 96.0);
  });
}

// Builds the description for a size in pixels, which the font's own height does not enter. The
// caller frees the result.
PangoFontDescription* Describe(const FontInfo& font, double pixelSize) {
  PangoFontDescription* description = pango_font_description_new();
  pango_font_description_set_family(description, font.family.empty() ? kUiFamily : font.family.c_str());
  // An absolute size is in pango units and is not scaled by the resolution: 16 pixels become 16 *
  // 1024 = 16384.
  pango_font_description_set_absolute_size(description, pixelSize * PANGO_SCALE);
  // A weight of zero or less means unspecified and becomes normal; the rest is held between 100
  // and 1000, so 50 gives 100.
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
  // The work is done once per font. Changing the height, width or family of a measured font has no
  // effect here unless measured is cleared too.
  if (font.measured) return;
  EnsurePango();
  // The face is measured at 100 pixels and the results are scaled in proportion, since the pixel
  // size that gives the wanted cell is not known beforehand.
  const double probe = 100.0;
  PangoFontDescription* description = Describe(font, probe);
  PangoFontMetrics* metrics = pango_context_get_metrics(g_pangoContext, description, nullptr);
  double ascent = pango_font_metrics_get_ascent(metrics) / (double)PANGO_SCALE;
  double descent = pango_font_metrics_get_descent(metrics) / (double)PANGO_SCALE;
  pango_font_metrics_unref(metrics);
  PangoLayout* layout = pango_layout_new(g_pangoContext);
  pango_layout_set_font_description(layout, description);
  const char* sample = "abcdefghijklmnopqrstuvwxyz ";
  pango_layout_set_text(layout, sample, -1);
  int sampleWidth = 0, sampleHeight = 0;
  pango_layout_get_pixel_size(layout, &sampleWidth, &sampleHeight);
  g_object_unref(layout);
  pango_font_description_free(description);

  double cell = ascent + descent > 0 ? ascent + descent : probe;
  int height = font.height;
  if (height == 0) height = kItemHeight;
  // With ascent 90 and descent 30 at the probe size the cell is 120, so a height of 24 gives 100 *
  // 24 / 120 = 20 pixels. A height of -24 gives 24 pixels directly.
  double pixelSize = height > 0 ? probe * height / cell : (double)-height;
  if (pixelSize < 1) pixelSize = 1;
  double scale = pixelSize / probe;
  font.pixelSize = pixelSize;
  font.ascent = ascent * scale;
  // The sample has 27 characters, 26 letters and a space. If it is 1350 wide at the probe size and
  // the scale is 0.2, the average is 10 pixels; a requested width of 8 then gives an xScale of
  // 0.8.
  double average = sampleWidth / 27.0 * scale;
  int width = font.width < 0 ? -font.width : font.width;
  font.xScale = (width > 0 && average > 0) ? width / average : 1.0;
  font.measured = true;
}

PangoFontMap* FontMap() { return g_fontMap; }
PangoContext* HintedContext() { return g_pangoContext; }

// Made on first demand from the font map, which must exist by then. It comes with no resolution or
// glyph options set; those are left to the caller.
PangoContext* UnhintedContext() {
  if (!g_unhintedContext) g_unhintedContext = pango_font_map_create_context(g_fontMap);
  return g_unhintedContext;
}

}  // namespace gdi
}  // namespace plat_user

namespace plat_user {

using namespace gdi;

// Loads the face as drawing would and reads the family back from the loaded font, so the answer
// shows what the aliases and fontconfig made of the request. Empty when no font loads.
std::string ResolvedFamily(const char* cp932Face) {
  EnsurePango();
  FontInfo font = DefaultFont(16);
  font.family = plat_text::Cp932ToUtf8(cp932Face);
  PangoFontDescription* description = Describe(font, 16);
  PangoFont* loaded = pango_font_map_load_font(g_fontMap, g_pangoContext, description);
  pango_font_description_free(description);
  if (!loaded) return std::string();
  PangoFontDescription* used = pango_font_describe(loaded);
  std::string family = pango_font_description_get_family(used) ? pango_font_description_get_family(used) : "";
  pango_font_description_free(used);
  g_object_unref(loaded);
  return family;
}

// The width in whole pixels of the text in the UI font, or 0 for an empty text. Measure comes
// first because Describe needs the pixelSize it works out.
int UiTextWidth(const std::string& utf8) {
  InitStock();
  Object* object = Lookup(UiFont(), kFont);
  if (!object || utf8.empty()) return 0;
  Measure(object->font);
  PangoFontDescription* description = Describe(object->font, object->font.pixelSize);
  PangoLayout* layout = pango_layout_new(g_pangoContext);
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
using namespace plat_user::gdi;

extern "C" {

// Only records the request and returns a new handle. No face is matched here; that waits until the
// font is measured. A null or empty face name leaves the UI family in place.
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
    // strnlen stops at the terminator or at 31 bytes, whichever comes first. The same bytes are
    // kept twice: as UTF-8 for pango, and unconverted in faceName.
    size_t length = strnlen(faceName, 31);
    font.font.family = plat_text::Cp932ToUtf8(faceName, length);
    font.font.faceName.assign(faceName, length);
  }
  return (HFONT)AddObject(font);
}

}  // extern "C"
