// What TextOutA left on each window: the texts still showing, so that a
// screen reader can read a panel that a program draws itself. A text goes
// when a fill or another text covers its start; nothing else is drawn with
// text, so the texts left are what the window shows.
#include <algorithm>

#include "platform/linux/user/user_internal.h"

namespace plat_user {
namespace {

// A window that keeps drawing new texts without ever clearing keeps this
// many, the newest.
const size_t kMostTexts = 64;

bool Covers(const cairo_rectangle_int_t& area, int x, int y) {
  return x >= area.x && y >= area.y && x < area.x + area.width && y < area.y + area.height;
}

}  // namespace

void NoteTextDrawn(HWND handle, int x, int y, const cairo_rectangle_int_t& extent, const std::string& utf8,
                   bool opaque) {
  std::shared_ptr<Window> window = Find(handle);
  if (!window || window->destroying) return;
  std::vector<DrawnText>& texts = window->drawnTexts;
  texts.erase(std::remove_if(texts.begin(), texts.end(),
                             [&](const DrawnText& t) {
                               return (t.x == x && t.y == y) || (opaque && Covers(extent, t.x, t.y));
                             }),
              texts.end());
  if (texts.size() >= kMostTexts) texts.erase(texts.begin());
  texts.push_back(DrawnText{x, y, extent, utf8});
  AccessibleChanged(handle);
}

void NoteAreaFilled(HWND handle, const cairo_rectangle_int_t& area) {
  std::shared_ptr<Window> window = Find(handle);
  if (!window || window->drawnTexts.empty()) return;
  std::vector<DrawnText>& texts = window->drawnTexts;
  size_t before = texts.size();
  texts.erase(std::remove_if(texts.begin(), texts.end(), [&](const DrawnText& t) { return Covers(area, t.x, t.y); }),
              texts.end());
  if (texts.size() != before) AccessibleChanged(handle);
}

std::vector<std::string> DrawnLines(const Window& window) {
  std::vector<const DrawnText*> order;
  for (const DrawnText& t : window.drawnTexts)
    if (!t.utf8.empty()) order.push_back(&t);
  std::stable_sort(order.begin(), order.end(), [](const DrawnText* a, const DrawnText* b) {
    return a->y != b->y ? a->y < b->y : a->x < b->x;
  });
  std::vector<std::string> lines;
  int lineY = 0;
  for (const DrawnText* t : order) {
    if (lines.empty() || t->y != lineY) {
      lines.push_back(t->utf8);
      lineY = t->y;
    } else {
      lines.back() += " " + t->utf8;
    }
  }
  return lines;
}

}  // namespace plat_user
