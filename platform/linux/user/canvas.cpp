// Drawing on a window's pixels: the canvas every GDI drawing call opens
// (clipped to the window, its ancestors and the context's region), PatBlt,
// the controls' fills, and the pixels the display and the tests read.
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/linux/plat_ui.h"
#include "platform/linux/user/gdi_internal.h"

// The one raster operation beyond the declared ones that PatBlt takes.
#define DSTINVERT_ROP 0x00550009u

namespace plat_user {
namespace gdi {

// Draws on the one pixel surface that a top-level window holds for itself and its children.
// OpenCanvas clips a cairo context to what the window can show and moves its origin to the client
// area, so callers draw in client coordinates. CloseCanvas then ends the drawing and reports the
// changed rectangle to the display. FillRect and PatBlt both follow this open, draw, close order,
// and WindowPixels gives direct access to the same surface.
void SetColour(cairo_t* cr, COLORREF colour) {
  cairo_set_source_rgb(cr, GetRValue(colour) / 255.0, GetGValue(colour) / 255.0, GetBValue(colour) / 255.0);
}

// Returns false when the window is gone or being destroyed, has no surface, or shows nothing;
// there is then nothing to close. After true, the caller must call CloseCanvas, which frees the
// context.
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
  // All rectangles here are in top-level coordinates, so they intersect directly. A child 100 wide
  // at x 20, in a parent 110 wide at x 0, keeps 90 columns.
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
    // The caller's region is in client coordinates and must stay unchanged, so a copy is shifted.
    cairo_region_t* shifted = cairo_region_copy(clip);
    cairo_region_translate(shifted, dx, dy);
    cairo_region_intersect(area, shifted);
    cairo_region_destroy(shifted);
  }
  if (cairo_region_is_empty(area)) {
    cairo_region_destroy(area);
    return false;
  }
  // This is the box around the visible area, which can include gaps that the clip itself leaves
  // out.
  cairo_region_get_extents(area, &canvas->bounds);
  cairo_t* cr = cairo_create(top->pixels);
  int count = cairo_region_num_rectangles(area);
  for (int i = 0; i < count; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(area, i, &r);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  }
  // The clip must be set before the translation, since its rectangles are already in top-level
  // coordinates.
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

// Takes two opposite corners in client coordinates, in either order, and rounds outwards so partly
// touched pixels count. With dx 20, x from 1.5 to 3.2 becomes 21 to 24.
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
  cairo_region_intersect_rectangle(region, &canvas->bounds);
  if (!cairo_region_is_empty(region)) {
    cairo_region_get_extents(region, &changed);
    plat_ui::PixelsChanged(canvas->top->handle, changed.x, changed.y, changed.width, changed.height);
  }
  cairo_region_destroy(region);
}

}  // namespace gdi
}  // namespace plat_user

namespace plat_user {

using namespace gdi;

void FillRect(HWND window, int x, int y, int width, int height, COLORREF colour) {
  if (width <= 0 || height <= 0) return;
  Canvas canvas;
  // No region is passed, so only the window and its ancestors limit the fill.
  if (!OpenCanvas(window, nullptr, &canvas)) return;
  SetColour(canvas.cr, colour);
  cairo_rectangle(canvas.cr, x, y, width, height);
  cairo_fill(canvas.cr);
  CloseCanvas(&canvas, x, y, x + width, y + height);
}

}  // namespace plat_user

using namespace plat_user;
using namespace plat_user::gdi;

namespace plat_ui {

// The pixels still belong to the surface: the caller must not free them or use them after it is
// gone.
bool WindowPixels(HWND topLevel, PixelBuffer* out) {
  std::shared_ptr<Window> window = Find(topLevel);
  if (!window || !window->pixels || !out) return false;
  // Cairo may hold back drawing, so it must be flushed before the memory is read directly.
  cairo_surface_flush(window->pixels);
  out->pixels = (uint32_t*)cairo_image_surface_get_data(window->pixels);
  out->width = window->clientWidth;
  out->height = window->clientHeight;
  // The stride is in bytes, not pixels; step rows by it rather than by the width.
  out->stride = cairo_image_surface_get_stride(window->pixels);
  return true;
}

}  // namespace plat_ui

extern "C" {

BOOL WINAPI PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  Object* target = Lookup(dc, kDc);
  if (!target) return FALSE;
  DcInfo info = target->dc;
  // A negative size extends left or up from the starting point: x 50 with width -20 becomes x 30
  // with width 20.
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
    // A handle that is no brush fails, while a null brush succeeds and paints nothing.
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
  // Tested after the raster operation, so an unsupported one fails even for an empty rectangle.
  if (width == 0 || height == 0) return TRUE;
  Canvas canvas;
  // Having nothing visible to paint counts as success as long as the window still exists.
  if (!OpenCanvas(info.window, info.clip, &canvas)) return IsLive(info.window) ? TRUE : FALSE;
  if (invert) {
    // The difference from white inverts each channel, so 0x20 becomes 0xDF, and a second pass
    // restores it.
    cairo_set_operator(canvas.cr, CAIRO_OPERATOR_DIFFERENCE);
    cairo_set_source_rgb(canvas.cr, 1, 1, 1);
  } else {
    SetColour(canvas.cr, colour);
  }
  cairo_rectangle(canvas.cr, x, y, width, height);
  cairo_fill(canvas.cr);
  CloseCanvas(&canvas, x, y, (double)x + width, (double)y + height);
  // An inversion is not noted, because it changes the existing pixels instead of covering them.
  if (!invert) {
    // What shows of the fill, in the window's client coordinates.
    cairo_rectangle_int_t filled = {x, y, width, height};
    cairo_rectangle_int_t bounds = canvas.bounds;
    // The bounds are in top-level coordinates and must be shifted back. With dx 20 and bounds
    // starting at 20, a fill from x -5 of width 30 is noted as x 0, width 25, if the window is
    // wide enough.
    bounds.x -= canvas.dx;
    bounds.y -= canvas.dy;
    cairo_region_t* area = cairo_region_create_rectangle(&filled);
    cairo_region_intersect_rectangle(area, &bounds);
    if (!cairo_region_is_empty(area)) {
      cairo_region_get_extents(area, &filled);
      NoteAreaFilled(info.window, filled);
    }
    cairo_region_destroy(area);
  }
  return TRUE;
}

}  // extern "C"
