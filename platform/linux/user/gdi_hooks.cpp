// What the tests read of GDI: the record of texts drawn, a window's pixels
// one at a time and as a PNG file.
#include <cairo.h>
#include <stdint.h>

#include <mutex>
#include <vector>

#include "platform/linux/plat_faults.h"
#include "platform/linux/plat_ui.h"
#include "platform/linux/user/gdi_internal.h"
#include "platform/testhooks.h"

namespace plat_user {
namespace {

// Every TextOutA with the font it drew in, as asked (the first 4 096
// since the reset, so a long run stays flat).
std::mutex textsMutex;
std::vector<testhooks::TextRecord> textsDrawn;

}  // namespace

namespace gdi {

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
  if (textsDrawn.size() < 4096) textsDrawn.push_back(record);
}

}  // namespace gdi

void ForgetTextsDrawn() {
  std::lock_guard<std::mutex> hold(textsMutex);
  textsDrawn.clear();
}

}  // namespace plat_user

using namespace plat_user;

namespace testhooks {

std::vector<TextRecord> TextsDrawn() {
  std::lock_guard<std::mutex> hold(textsMutex);
  return textsDrawn;
}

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
  if (x >= buffer.width || y >= buffer.height) return CLR_INVALID;
  uint32_t pixel = *(uint32_t*)((uint8_t*)buffer.pixels + (size_t)y * buffer.stride + (size_t)x * 4);
  return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
}

bool SavePng(HWND handle, const std::string& hostPath) {
  std::shared_ptr<Window> top = TopLevelOf(handle);
  if (!top || !top->pixels) return false;
  if (top->clientWidth <= 0 || top->clientHeight <= 0) return false;
  cairo_surface_flush(top->pixels);
  return cairo_surface_write_to_png(top->pixels, hostPath.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace testhooks
