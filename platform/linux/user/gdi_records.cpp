// The record of every text drawn, with the font it was drawn in, for the
// tests (kept only while plat_faults::Recording says so).
#include <stdint.h>

#include <mutex>
#include <vector>

#include "platform/linux/plat_faults.h"
#include "platform/linux/user/gdi_internal.h"

namespace plat_user {
namespace {

// Every TextOutA with the font it drew in, as asked (the first 4 096
// since the reset, so a long run stays flat).
std::mutex g_textsMutex;
std::vector<plat_records::TextRecord> g_textsDrawn;

}  // namespace

namespace gdi {

void RecordText(HWND window, int x, int y, const char* text, int length, const FontInfo& font) {
  if (!plat_faults::Recording()) return;  // a program keeps no record
  plat_records::TextRecord record;
  record.window = window;
  record.x = x;
  record.y = y;
  record.text.assign(text, (size_t)length);
  record.font = font;  // the font as asked, without what the drawing worked out
  std::lock_guard<std::mutex> hold(g_textsMutex);
  if (g_textsDrawn.size() < 4096) g_textsDrawn.push_back(record);
}

}  // namespace gdi

void ForgetTextsDrawn() {
  std::lock_guard<std::mutex> hold(g_textsMutex);
  g_textsDrawn.clear();
}

std::vector<plat_records::TextRecord> TextsDrawn() {
  std::lock_guard<std::mutex> hold(g_textsMutex);
  return g_textsDrawn;
}

}  // namespace plat_user
