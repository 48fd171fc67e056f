// Where a reader finds each part on the window, and the drawn texts read
// as text: by character, by line, by runs of one language.
#include <glib.h>

#include <algorithm>

#include "platform/linux/user/reader_model.h"
#include "platform/linux/user/user_internal.h"

namespace plat_user {
namespace reader {
namespace {

int VisibleRows(const Window& list) {
  int rows = list.clientHeight / kItemHeight;
  return rows < 1 ? 1 : rows;
}

bool DrawnTextsRect(HWND top, Rect* rect) {
  std::shared_ptr<Window> w = Find(top);
  if (!w || w->drawnTexts.empty()) return false;
  cairo_region_t* region = cairo_region_create();
  for (const plat_user::DrawnText& t : w->drawnTexts) cairo_region_union_rectangle(region, &t.extent);
  cairo_rectangle_int_t extent;
  cairo_region_get_extents(region, &extent);
  cairo_region_destroy(region);
  *rect = {extent.x, extent.y, extent.width, extent.height};
  return true;
}

// The smallest rectangle holding both (empty ones count as points).
void Unite(Rect* into, const Rect& r) {
  int x = std::min(into->x, r.x), y = std::min(into->y, r.y);
  into->width = std::max(into->x + into->width, r.x + r.width) - x;
  into->height = std::max(into->y + into->height, r.y + r.height) - y;
  into->x = x;
  into->y = y;
}

// Where each line of the drawn texts is (client coordinates), in the order
// DrawnLines joins them: the texts drawn at one height make one line.
std::vector<Rect> LineRects(HWND top) {
  std::vector<Rect> rects;
  std::shared_ptr<Window> w = Find(top);
  if (!w) return rects;
  std::vector<const plat_user::DrawnText*> order;
  for (const plat_user::DrawnText& t : w->drawnTexts)
    if (!t.utf8.empty()) order.push_back(&t);
  std::stable_sort(order.begin(), order.end(), [](const plat_user::DrawnText* a, const plat_user::DrawnText* b) {
    return a->y != b->y ? a->y < b->y : a->x < b->x;
  });
  int lineY = 0;
  for (const plat_user::DrawnText* t : order) {
    Rect r = {t->extent.x, t->extent.y, t->extent.width, t->extent.height};
    if (rects.empty() || t->y != lineY) {
      rects.push_back(r);
      lineY = t->y;
    } else {
      Unite(&rects.back(), r);
    }
  }
  return rects;
}

gunichar CharAt(const std::string& text, int offset) {
  return g_utf8_get_char(g_utf8_offset_to_pointer(text.c_str(), offset));
}

}  // namespace

bool ClientRect(const PartRef& part, Rect* rect) {
  // The notice takes no room: the panel's words are read once, in the status bar.
  if (!part.control && part.item == kNoticeItem) return false;
  if (!part.control) return DrawnTextsRect(part.top, rect);
  std::shared_ptr<Window> w = Find(part.control);
  if (!w) return false;
  int dx, dy;
  ClientOffset(*w, &dx, &dy);
  *rect = {dx, dy, w->width, w->height};
  if (part.item < 0) return true;
  ListBoxView view;
  if (!ListBoxSnapshot(part.control, &view)) return false;
  bool bar = (w->style & WS_VSCROLL) && (int)view.items.size() > VisibleRows(*w) && w->clientWidth > kScrollBarWidth;
  rect->y = dy + (part.item - view.topIndex) * kItemHeight;
  rect->height = kItemHeight;
  if (bar) rect->width = w->clientWidth - kScrollBarWidth;
  return true;
}

// The line's width shared evenly among its characters (the panel's lines
// are short; a reader wants the line and the word, not the exact glyph).
bool CharRect(HWND top, const std::string& all, int start, int end, Rect* rect) {
  std::vector<Rect> lines = LineRects(top);
  int lineStart = 0;
  size_t line = 0;
  int length = (int)g_utf8_strlen(all.c_str(), -1);
  for (int i = 0; i <= length && line < lines.size(); ++i) {
    bool lineEnd = i == length || CharAt(all, i) == '\n';
    if (!lineEnd) continue;
    if (start <= i) {
      int count = i - lineStart > 0 ? i - lineStart : 1;
      int from = std::max(start, lineStart) - lineStart, to = std::min(std::max(end, start + 1), i) - lineStart;
      if (to < from) to = from;
      const Rect& r = lines[line];
      rect->x = r.x + r.width * from / count;
      rect->width = r.width * (to - from) / count;
      rect->y = r.y;
      rect->height = r.height;
      return true;
    }
    lineStart = i + 1;
    ++line;
  }
  return false;
}

// ------------------------------------------------------------------ text
std::string TextSlice(const std::string& text, int start, int end) {
  glong length = g_utf8_strlen(text.c_str(), -1);
  if (end < 0 || end > length) end = (int)length;
  if (start < 0) start = 0;
  if (start > end) start = end;
  const gchar* from = g_utf8_offset_to_pointer(text.c_str(), start);
  const gchar* to = g_utf8_offset_to_pointer(text.c_str(), end);
  return std::string(from, (size_t)(to - from));
}

// Every unit but the character is read as the line: the panel's lines are short.
void TextUnit(const std::string& all, bool character, int offset, int* start, int* end) {
  int length = (int)g_utf8_strlen(all.c_str(), -1);
  if (offset < 0) offset = 0;
  if (offset > length) offset = length;
  if (character) {
    *start = offset;
    *end = offset < length ? offset + 1 : offset;
    return;
  }
  int lineStart = 0;
  for (int i = 0; i < length; ++i) {
    if (CharAt(all, i) != '\n') continue;
    if (offset <= i) {
      *start = lineStart;
      *end = i + 1;
      return;
    }
    lineStart = i + 1;
  }
  *start = lineStart;
  *end = length;
}

// Runs of one language: the Japanese words apart from the ASCII ones.
bool LanguageRun(const std::string& all, int offset, int* start, int* end, bool* japanese) {
  int length = (int)g_utf8_strlen(all.c_str(), -1);
  if (offset < 0 || offset >= length) {
    *start = *end = offset < 0 ? 0 : length;
    return false;
  }
  auto beyondAscii = [&](int i) { return CharAt(all, i) >= 0x80; };
  bool here = beyondAscii(offset);
  *start = offset;
  while (*start > 0 && beyondAscii(*start - 1) == here) --*start;
  *end = offset + 1;
  while (*end < length && beyondAscii(*end) == here) ++*end;
  *japanese = here;
  return true;
}

}  // namespace reader
}  // namespace plat_user
