// The GDI object table: stock and solid brushes, device contexts and the
// calls that select, query and delete objects. Fonts are made in fonts.cpp,
// drawing is in canvas.cpp and text_out.cpp.
#include <stdint.h>

#include <map>
#include <mutex>

#include "platform/linux/user/gdi_internal.h"

namespace plat_user {
namespace gdi {
namespace {

// The stock font: the layer's own face at 12 pixels.
const int kUiFontPixels = 12;

// Guards the table and the handle counter. It isn't recursive, so code that holds it must not call
// AddObject, Lookup or InitStock. Fields reached through a pointer from Lookup are read and
// written after the lock is gone.
std::mutex g_objectMutex;
std::map<uintptr_t, Object> g_objects;
uintptr_t g_nextObject = 0x200000;
HGDIOBJ g_stockBrushes[6];
HFONT g_uiFont;

}  // namespace

HGDIOBJ AddObject(const Object& object) {
  // Handles go up by 4 and are not reused: the first is 0x200000, the next 0x200004. A deleted
  // handle therefore fails in Lookup instead of naming a newer object.
  std::lock_guard<std::mutex> lock(g_objectMutex);
  uintptr_t handle = g_nextObject;
  g_nextObject += 4;
  g_objects[handle] = object;
  return (HGDIOBJ)handle;
}

Object* Lookup(HGDIOBJ handle, Kind kind) {
  std::lock_guard<std::mutex> lock(g_objectMutex);
  auto it = g_objects.find((uintptr_t)handle);
  // A handle of the wrong kind counts as unknown, so a font passed where a brush is wanted gives
  // null.
  if (it == g_objects.end() || it->second.kind != kind) return nullptr;
  return &it->second;  // map nodes stay put
}

void InitStock() {
  static std::once_flag once;
  std::call_once(once, []() {
    const COLORREF colours[5] = {0x00FFFFFF, 0x00C0C0C0, 0x00808080, 0x00404040, 0x00000000};
    // The array position is the stock index GetStockObject takes: 0 is white, 4 is black, and 5 is
    // the null brush, whose colour is unused.
    for (int i = 0; i < 6; ++i) {
      Object brush;
      brush.kind = kBrush;
      brush.stock = true;
      brush.colour = i < 5 ? colours[i] : 0;
      brush.nullBrush = i == 5;
      g_stockBrushes[i] = AddObject(brush);
    }
    Object font;
    font.kind = kFont;
    font.stock = true;
    font.font = DefaultFont(-kUiFontPixels);
    g_uiFont = (HFONT)AddObject(font);
  });
}

HFONT UiFont() {
  InitStock();
  return g_uiFont;
}

}  // namespace gdi
}  // namespace plat_user

namespace plat_user {

using namespace gdi;

COLORREF BrushColour(HBRUSH brush, bool* isNull) {
  InitStock();
  Object* object = Lookup(brush, kBrush);
  // An unknown or deleted brush is reported as a null brush with colour 0, so callers must look at
  // isNull before using the colour.
  if (!object) {
    *isNull = true;
    return 0;
  }
  *isNull = object->nullBrush;
  return object->colour;
}

HDC CreatePaintDc(HWND window, const cairo_region_t* clip) {
  // Has to come first: the default brush and font below are null until the stock objects exist.
  InitStock();
  if (!IsLive(window)) return nullptr;
  Object dc;
  dc.kind = kDc;
  dc.stock = false;
  dc.dc.window = window;
  // The context owns its own copy of the region, which ReleaseDC destroys; the caller keeps
  // ownership of `clip`. Null means no clip region.
  dc.dc.clip = clip ? cairo_region_copy(clip) : nullptr;
  dc.dc.brush = g_stockBrushes[WHITE_BRUSH];
  dc.dc.font = g_uiFont;
  dc.dc.bkMode = OPAQUE;
  dc.dc.textColour = 0x00000000;
  dc.dc.bkColour = 0x00FFFFFF;
  return (HDC)AddObject(dc);
}

}  // namespace plat_user

using namespace plat_user;
using namespace plat_user::gdi;

extern "C" {

HDC WINAPI GetDC(HWND window) {
  if (!window) return nullptr;
  std::shared_ptr<Window> target = Find(window);
  // A window already being destroyed gets no new context, even though Find still returns it.
  if (!target || target->destroying) return nullptr;
  return CreatePaintDc(window, nullptr);
}

int WINAPI ReleaseDC(HWND window, HDC dc) {
  (void)window;
  std::lock_guard<std::mutex> lock(g_objectMutex);
  auto it = g_objects.find((uintptr_t)dc);
  // Releasing the same context twice, or passing a brush or font, returns 0 and changes nothing.
  if (it == g_objects.end() || it->second.kind != kDc) return 0;
  if (it->second.dc.clip) cairo_region_destroy(it->second.dc.clip);
  g_objects.erase(it);
  return 1;
}

HGDIOBJ WINAPI GetStockObject(int index) {
  InitStock();
  if (index < WHITE_BRUSH || index > NULL_BRUSH) return nullptr;
  return g_stockBrushes[index];
}

HBRUSH WINAPI CreateSolidBrush(COLORREF colour) {
  InitStock();
  Object brush;
  brush.kind = kBrush;
  brush.stock = false;
  // Keeps the three colour bytes and drops the top one: 0xFF123456 is stored as 0x00123456.
  brush.colour = colour & 0x00FFFFFF;
  brush.nullBrush = false;
  return (HBRUSH)AddObject(brush);
}

HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object) {
  // Lookup takes and frees the mutex itself, so it must run before the lock below; the other way
  // round would deadlock.
  Object* target = Lookup(dc, kDc);
  if (!target || !object) return nullptr;
  std::lock_guard<std::mutex> lock(g_objectMutex);
  auto it = g_objects.find((uintptr_t)object);
  if (it == g_objects.end()) return nullptr;
  // Stays null for an object that is neither brush nor font. Otherwise the caller gets the
  // replaced handle, which it can select again later.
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
  std::lock_guard<std::mutex> lock(g_objectMutex);
  auto it = g_objects.find((uintptr_t)object);
  if (it == g_objects.end() || it->second.kind == kDc) return FALSE;
  // Stock objects are shared by every context's defaults, so deleting one reports success but
  // leaves it in the table.
  if (it->second.stock) return TRUE;
  // A brush or font still selected into a context stays usable there until
  // it is deselected, as the system keeps it alive; here it simply goes.
  g_objects.erase(it);
  return TRUE;
}

int WINAPI SetBkMode(HDC dc, int mode) {
  Object* target = Lookup(dc, kDc);
  // 0 can signal failure because neither mode has that value: TRANSPARENT is 1 and OPAQUE is 2.
  if (!target || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  int previous = target->dc.bkMode;
  target->dc.bkMode = mode;
  return previous;
}

int WINAPI GetBkMode(HDC dc) {
  Object* target = Lookup(dc, kDc);
  return target ? target->dc.bkMode : 0;
}

COLORREF WINAPI SetTextColor(HDC dc, COLORREF colour) {
  Object* target = Lookup(dc, kDc);
  if (!target) return CLR_INVALID;
  COLORREF previous = target->dc.textColour;
  // With the top byte cleared, a stored colour can't equal CLR_INVALID, which is thus left to mean
  // a bad context.
  target->dc.textColour = colour & 0x00FFFFFF;
  return previous;
}

}  // extern "C"
