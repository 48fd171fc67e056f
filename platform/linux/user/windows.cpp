// Window classes and windows: registration, creation and destruction, the
// tree of children, visibility, update regions and the default procedure.
#include <pthread.h>
#include <string.h>
#include <strings.h>

#include <map>
#include <mutex>

#include "platform/linux/display/display.h"
#include "platform/linux/plat_ui.h"
#include "platform/linux/user/user_internal.h"

namespace plat_user {
namespace {

// Keeps the registry of window classes and live windows and carries each window from creation to
// destruction. A window is found by handle through a map that owns it by shared pointer, while
// parent and child links are plain handles looked up again at each use, so a window that has gone
// simply isn't found. Changes to what is visible gather in a window's update region, which
// painting later empties. Window procedures may destroy windows while they run, so code that has
// called one checks again that the window is live before going on.
#define WS_CLIPCHILDREN_STYLE 0x02000000L
#define WM_GETTEXTLENGTH_MESSAGE 0x000E
#define SC_MINIMIZE_COMMAND 0xF020
#define SW_SHOWMINIMIZED_COMMAND 2
#define SW_MINIMIZE_COMMAND 6
#define SW_SHOWMINNOACTIVE_COMMAND 7

// Guards the window map and the handle counter. It isn't recursive, and Find takes it, so neither
// Find nor a window procedure may be called while it is held.
std::mutex g_registryMutex;
std::map<uintptr_t, std::shared_ptr<Window>> g_windows;  // ordered by creation
// Rises by 4 for each window (0x10000, 0x10004, 0x10008) and isn't set back by a reset, so a stale
// handle fails in Find rather than reaching a newer window.
uintptr_t g_nextHandle = 0x10000;

std::map<std::string, std::shared_ptr<WindowClass>> g_classes;  // key: lower case

// Folds the ASCII letters only, whatever the locale, so "ListBox" and "LISTBOX" give the same
// class key. Null gives an empty string.
std::string LowerCase(const char* text) {
  std::string result(text ? text : "");
  for (char& c : result)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return result;
}

// Called at the start of both class registration and window creation, so the built-in classes are
// there before the first lookup. The two are added together, so finding "button" is enough to know
// that both exist.
void RegisterBuiltIns() {
  if (g_classes.count("button")) return;
  auto button = std::make_shared<WindowClass>();
  button->name = "BUTTON";
  button->style = CS_HREDRAW | CS_VREDRAW;
  button->procedure = ButtonProc;
  button->background = nullptr;
  button->builtIn = true;
  // ForgetProgramClasses skips built-in classes, so this stays false and RegisterClassA keeps
  // refusing a program's own class of this name.
  button->fromBeforeReset = false;
  g_classes["button"] = button;
  auto listBox = std::make_shared<WindowClass>();
  listBox->name = "LISTBOX";
  listBox->style = 0;
  listBox->procedure = ListBoxProc;
  listBox->background = GetStockObject(WHITE_BRUSH);
  listBox->builtIn = true;
  listBox->fromBeforeReset = false;
  g_classes["listbox"] = listBox;
}

unsigned long CurrentThread() { return (unsigned long)pthread_self(); }

// Nulls each pointer after freeing it, so a second call does nothing. Invalidate and Validate take
// a null update region as the sign that there is nothing left to track.
void ReleaseResources(Window& window) {
  if (window.update) cairo_region_destroy(window.update);
  window.update = nullptr;
  if (window.pixels) cairo_surface_destroy(window.pixels);
  window.pixels = nullptr;
  window.control.reset();
}

// Takes the window out of the map first, then out of its parent's list. The lock is confined to
// the inner block because Find, called next, takes it too.
void Unlink(const std::shared_ptr<Window>& window) {
  {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    g_windows.erase((uintptr_t)window->handle);
  }
  if (window->parent) {
    std::shared_ptr<Window> parent = Find(window->parent);
    if (parent) {
      auto& list = parent->children;
      for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == window->handle) {
          list.erase(list.begin() + (long)i);
          break;
        }
    }
  }
}

// Marks the whole subtree, including hidden children and the children of a WS_CLIPCHILDREN window,
// both of which Invalidate passes over.
void InvalidateAll(Window& window, bool erase) {
  Invalidate(window, nullptr, erase);
  for (HWND child : window.children) {
    std::shared_ptr<Window> c = Find(child);
    if (c) InvalidateAll(*c, erase);
  }
}

// The area a child covered in its parent, repainted when the child goes.
void InvalidateUnder(Window& child) {
  if (!child.parent) return;
  std::shared_ptr<Window> parent = Find(child.parent);
  if (!parent) return;
  cairo_rectangle_int_t rect = {child.x, child.y, child.width, child.height};
  Invalidate(*parent, &rect, true);
}

// Tears down a window and its descendants, sending WM_DESTROY to a parent before its children go
// and WM_NCDESTROY after. The handle can still be found during both messages, since Unlink comes
// later. Returns false for an unknown window or one already on its way out.
bool DestroyTree(HWND handle) {
  std::shared_ptr<Window> window = Find(handle);
  if (!window || window->destroying) return false;
  // Set before any message goes out, so a procedure that calls DestroyWindow again from its
  // WM_DESTROY gets false instead of recursing. It also stops Invalidate from adding to this
  // window.
  window->destroying = true;
  if (Focus() == handle) SetFocusTo(nullptr);
  if (Capture() == handle) SetCaptureTo(nullptr);
  if (!window->parent) plat_display::Current().destroy(*window);
  if (window->parent && window->visible) InvalidateUnder(*window);
  window->windowClass->procedure(handle, WM_DESTROY, 0, 0);
  // A copy is needed because each child's Unlink erases its entry from window->children during the
  // loop.
  std::vector<HWND> children = window->children;
  for (HWND child : children) DestroyTree(child);
  window->windowClass->procedure(handle, WM_NCDESTROY, 0, 0);
  Unlink(window);
  if (window->parent) AccessibleChanged(window->parent);
  // The local shared pointer keeps the object alive after Unlink has dropped the map's reference,
  // so its resources can still be reached here.
  ReleaseResources(*window);
  return true;
}

}  // namespace

// Returns a shared pointer, so the window's memory outlasts its removal from the map for as long
// as the caller holds it. A window being destroyed is still returned; callers that mind check its
// destroying flag.
std::shared_ptr<Window> Find(HWND handle) {
  if (!handle) return nullptr;
  std::lock_guard<std::mutex> lock(g_registryMutex);
  auto it = g_windows.find((uintptr_t)handle);
  if (it == g_windows.end()) return nullptr;
  return it->second;
}

bool IsLive(HWND handle) { return Find(handle) != nullptr; }

// A snapshot, which lets callers walk the windows without the lock while the map changes.
std::vector<std::shared_ptr<Window>> AllWindows() {
  std::lock_guard<std::mutex> lock(g_registryMutex);
  std::vector<std::shared_ptr<Window>> result;
  result.reserve(g_windows.size());
  for (auto& entry : g_windows) result.push_back(entry.second);
  return result;
}

// Climbs the parent handles to the window that has none. An ancestor that can't be found gives
// null rather than the highest window reached.
std::shared_ptr<Window> TopLevelOf(HWND handle) {
  std::shared_ptr<Window> window = Find(handle);
  while (window && window->parent) {
    std::shared_ptr<Window> parent = Find(window->parent);
    if (!parent) return nullptr;
    window = parent;
  }
  return window;
}

// Sums positions up to, but not including, the top-level window, whose own place on the screen
// doesn't count. A child at (10, 20) inside a child at (5, 5) gives (15, 25); a top-level window
// gives (0, 0).
void ClientOffset(const Window& window, int* dx, int* dy) {
  *dx = 0;
  *dy = 0;
  const Window* current = &window;
  // Keeps the ancestor alive that the raw pointer current refers to.
  std::shared_ptr<Window> holder;
  while (current->parent) {
    *dx += current->x;
    *dy += current->y;
    holder = Find(current->parent);
    if (!holder) return;
    current = holder.get();
  }
}

// True only if the window and all its ancestors are visible and none is being destroyed, so a
// child whose own flag is set is still not shown inside a hidden parent.
bool IsShown(const Window& window) {
  if (!window.visible || window.destroying) return false;
  if (!window.parent) return true;
  std::shared_ptr<Window> parent = Find(window.parent);
  return parent && IsShown(*parent);
}

// Goes down from the top-level window to the deepest child under the point, and rewrites x and y
// to be relative to the window it returns. With a 50 by 20 child at (20, 30), the point (30, 40)
// hits it and becomes (10, 10).
HWND WindowAt(HWND topLevel, int* x, int* y) {
  std::shared_ptr<Window> current = Find(topLevel);
  if (!current) return nullptr;
  for (;;) {
    std::shared_ptr<Window> hit;
    // Later children lie on top of earlier ones.
    for (size_t i = current->children.size(); i-- > 0;) {
      std::shared_ptr<Window> child = Find(current->children[i]);
      // A disabled child is passed over, so the point falls to a sibling beneath it or to the
      // parent.
      if (!child || !child->visible || (child->style & WS_DISABLED)) continue;
      if (*x >= child->x && *x < child->x + child->width && *y >= child->y &&
          *y < child->y + child->height) {
        hit = child;
        break;
      }
    }
    if (!hit) return current->handle;
    *x -= hit->x;
    *y -= hit->y;
    current = hit;
  }
}

// Adds an area in client coordinates, or the whole client area when rect is null, to the update
// region. The area is clipped first: in a 100 by 100 client area, {-5, 0, 20, 10} becomes {0, 0,
// 15, 10}. If nothing is left, neither the erase flag nor the queue is touched.
void Invalidate(Window& window, const cairo_rectangle_int_t* rect, bool erase) {
  if (window.destroying || !window.update) return;
  cairo_rectangle_int_t all = {0, 0, window.clientWidth, window.clientHeight};
  cairo_rectangle_int_t area = all;
  if (rect) {
    cairo_region_t* clipped = cairo_region_create_rectangle(rect);
    cairo_region_intersect_rectangle(clipped, &all);
    if (cairo_region_is_empty(clipped)) {
      cairo_region_destroy(clipped);
      return;
    }
    cairo_region_get_extents(clipped, &area);
    cairo_region_destroy(clipped);
  }
  cairo_region_union_rectangle(window.update, &area);
  // Only ever raised here, so a later call without erase doesn't cancel an erase already asked
  // for.
  if (erase) window.erasePending = true;
  NoteArrival();
  // Without clipping of children the parent paints over them, so they are
  // repainted after it, as the system does.
  if (window.style & WS_CLIPCHILDREN_STYLE) return;
  for (HWND handle : window.children) {
    std::shared_ptr<Window> child = Find(handle);
    if (!child || !child->visible) continue;
    // Moves the area into the child's coordinates: x 30 in the parent is x 10 in a child placed at
    // 20. The recursive call clips it to the child and drops it if they don't overlap.
    cairo_rectangle_int_t local = {area.x - child->x, area.y - child->y, area.width, area.height};
    Invalidate(*child, &local, erase);
  }
}

void Validate(Window& window) {
  if (!window.update) return;
  cairo_region_destroy(window.update);
  window.update = cairo_region_create();
  window.erasePending = false;
}

// Clears everything without sending WM_DESTROY or WM_NCDESTROY, so no program code is run by this
// teardown itself. The snapshot holds the windows while the map is emptied, and their surfaces are
// freed only after the display has let go of them.
void DestroyAllSilently() {
  std::vector<std::shared_ptr<Window>> all = AllWindows();
  for (auto& window : all) {
    window->destroying = true;
    if (!window->parent) plat_display::Current().destroy(*window);
  }
  {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    g_windows.clear();
  }
  for (auto& window : all) ReleaseResources(*window);
  SetFocusTo(nullptr);
  SetCaptureTo(nullptr);
}

// A test reset keeps the programs' classes usable for windows, but lets a
// program that starts again register its class anew, as a new process would.
void ForgetProgramClasses() {
  for (auto& entry : g_classes)
    if (!entry.second->builtIn) entry.second->fromBeforeReset = true;
}

}  // namespace plat_user

using namespace plat_user;

extern "C" {

// Returns 0 for a missing procedure or name, and for a name already taken, unless that class was
// marked by ForgetProgramClasses. Replacing the map entry leaves existing windows alone, as each
// holds its own reference to the old class.
ATOM WINAPI RegisterClassA(const WNDCLASSA* windowClass) {
  RegisterBuiltIns();
  if (!windowClass || !windowClass->lpfnWndProc || !windowClass->lpszClassName ||
      !windowClass->lpszClassName[0])
    return 0;
  std::string key = LowerCase(windowClass->lpszClassName);
  auto existing = g_classes.find(key);
  if (existing != g_classes.end() && !existing->second->fromBeforeReset) return 0;
  auto registered = std::make_shared<WindowClass>();
  registered->name = windowClass->lpszClassName;
  registered->style = windowClass->style;
  registered->procedure = windowClass->lpfnWndProc;
  registered->background = windowClass->hbrBackground;
  registered->icon = windowClass->hIcon;
  registered->cursor = windowClass->hCursor;
  registered->builtIn = false;
  registered->fromBeforeReset = false;
  g_classes[key] = registered;
  static ATOM nextAtom = 0xC000;
  // The counter stops at 0xFFFF, since wrapping round to 0 would make a successful registration
  // look like a failure.
  return nextAtom == 0xFFFF ? nextAtom : nextAtom++;
}

// Builds the window, enters it in the registry, then lets the procedure accept or refuse it
// through WM_NCCREATE and WM_CREATE. A null return means an unknown class, a bad parent, WS_CHILD
// without a parent, a refusal, or a window destroyed by its own procedure.
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style,
                            int x, int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param) {
  RegisterBuiltIns();
  if (!className) return nullptr;
  auto found = g_classes.find(LowerCase(className));
  if (found == g_classes.end()) return nullptr;
  std::shared_ptr<Window> parentWindow;
  if (parent) {
    parentWindow = Find(parent);
    if (!parentWindow || parentWindow->destroying) return nullptr;
  } else if (style & WS_CHILD) {
    return nullptr;
  }
  if (width < 0) width = 0;
  if (height < 0) height = 0;

  auto window = std::make_shared<Window>();
  window->windowClass = found->second;
  window->text = windowName ? windowName : "";
  window->style = style;
  window->exStyle = exStyle;
  window->x = x;
  window->y = y;
  window->width = width;
  window->height = height;
  window->clientWidth = width;
  window->clientHeight = height;
  // WS_CAPTION is made of two style bits, so the comparison asks for both; a plain border alone
  // doesn't count. The frame comes off both sides and the caption off the height only.
  if (!parentWindow && (style & WS_CAPTION) == WS_CAPTION) {
    window->clientWidth = width - 2 * kDialogFrame;
    window->clientHeight = height - 2 * kDialogFrame - kCaption;
  }
  if (window->clientWidth < 0) window->clientWidth = 0;
  if (window->clientHeight < 0) window->clientHeight = 0;
  window->parent = parentWindow ? parent : nullptr;
  // For a child the menu argument carries its control id instead of a menu.
  window->id = parentWindow ? (int)(uintptr_t)menu : 0;
  window->visible = false;
  window->destroying = false;
  window->threadId = CurrentThread();
  window->update = cairo_region_create();
  window->erasePending = false;
  window->pixels = nullptr;
  window->inputDisabled = 0;
  window->display = nullptr;
  if (!parentWindow) {
    // Only top-level windows own a surface. An empty client area still gets one pixel.
    window->pixels = cairo_image_surface_create(CAIRO_FORMAT_RGB24, window->clientWidth > 0 ? window->clientWidth : 1,
                                                window->clientHeight > 0 ? window->clientHeight : 1);
    bool isNull = false;
    COLORREF colour = BrushColour(window->windowClass->background, &isNull);
    // A class without a usable background brush starts out white.
    if (isNull) colour = 0x00FFFFFF;
    cairo_t* cr = cairo_create(window->pixels);
    cairo_set_source_rgb(cr, GetRValue(colour) / 255.0, GetGValue(colour) / 255.0,
                         GetBValue(colour) / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    // The handle must be in the map before the first message, because the procedure may already
    // use it while handling WM_NCCREATE.
    window->handle = (HWND)g_nextHandle;
    g_nextHandle += 4;
    g_windows[(uintptr_t)window->handle] = window;
  }
  HWND handle = window->handle;
  // Added at the end, which puts the new child on top of its siblings for WindowAt.
  if (parentWindow) parentWindow->children.push_back(handle);

  PlatCreateStruct create;
  create.lpCreateParams = param;
  create.hInstance = instance;
  create.hMenu = menu;
  create.hwndParent = parent;
  create.cy = height;
  create.cx = width;
  create.y = y;
  create.x = x;
  create.style = (LONG)style;
  create.lpszName = windowName;
  create.lpszClass = className;
  create.dwExStyle = exStyle;
  WNDPROC procedure = window->windowClass->procedure;
  // Zero refuses the window here, whereas WM_CREATE refuses with -1, so a procedure that returns 0
  // from WM_CREATE succeeds.
  if (!procedure(handle, WM_NCCREATE, 0, (LPARAM)&create)) {
    DestroyTree(handle);
    return nullptr;
  }
  if (!IsLive(handle)) return nullptr;
  if (procedure(handle, WM_CREATE, 0, (LPARAM)&create) == -1) {
    DestroyTree(handle);
    return nullptr;
  }
  if (!IsLive(handle)) return nullptr;
  if (style & WS_VISIBLE) {
    // Showing goes through ShowWindow, which sets the style bit again along with the visible flag,
    // so the two agree.
    window->style &= ~(DWORD)WS_VISIBLE;
    ShowWindow(handle, SW_SHOW);
  }
  AccessibleChanged(handle);
  return handle;
}

// Returns whether the window was visible before, not whether the call worked. Any command other
// than SW_HIDE shows the window, and the three minimising ones then also iconify a top-level
// window.
BOOL WINAPI ShowWindow(HWND handle, int showCommand) {
  std::shared_ptr<Window> window = Find(handle);
  if (!window || window->destroying) return FALSE;
  BOOL wasVisible = window->visible ? TRUE : FALSE;
  if (showCommand == SW_HIDE) {
    if (!window->visible) return wasVisible;
    // Cleared before the parent is invalidated, so the parent's pass over its children leaves this
    // one out.
    window->visible = false;
    window->style &= ~(DWORD)WS_VISIBLE;
    AccessibleChanged(handle);
    if (Focus() == handle) SetFocusTo(nullptr);
    if (window->parent)
      InvalidateUnder(*window);
    else
      plat_display::Current().hide(*window);
    return wasVisible;
  }
  if (!window->visible) {
    window->visible = true;
    window->style |= WS_VISIBLE;
    InvalidateAll(*window, true);
    AccessibleChanged(handle);
  }
  if (!window->parent) {
    plat_display::Chosen().show(*window);
    if (showCommand == SW_SHOWMINIMIZED_COMMAND || showCommand == SW_MINIMIZE_COMMAND ||
        showCommand == SW_SHOWMINNOACTIVE_COMMAND)
      plat_display::Current().iconify(*window);
  }
  return wasVisible;
}

// Sends WM_PAINT straight to the window, and only when it is shown and has something to repaint;
// otherwise it still returns TRUE.
BOOL WINAPI UpdateWindow(HWND handle) {
  std::shared_ptr<Window> window = Find(handle);
  if (!window || window->destroying) return FALSE;
  if (IsShown(*window) && !cairo_region_is_empty(window->update))
    SendMessageA(handle, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL WINAPI DestroyWindow(HWND handle) { return DestroyTree(handle) ? TRUE : FALSE; }

// Still a window while its WM_DESTROY runs, as on the system.
BOOL WINAPI IsWindow(HWND handle) { return IsLive(handle) ? TRUE : FALSE; }

// A null handle marks every top-level window with all its descendants and ignores rect. For one
// window, an empty or inverted rectangle succeeds without marking anything.
BOOL WINAPI InvalidateRect(HWND handle, const RECT* rect, BOOL erase) {
  if (!handle) {
    for (auto& window : AllWindows())
      if (!window->parent) InvalidateAll(*window, erase != FALSE);
    return TRUE;
  }
  std::shared_ptr<Window> window = Find(handle);
  if (!window || window->destroying) return FALSE;
  if (!rect) {
    Invalidate(*window, nullptr, erase != FALSE);
    return TRUE;
  }
  // The right and bottom edges are exclusive: {10, 10, 30, 25} becomes 20 wide and 15 high.
  cairo_rectangle_int_t area = {rect->left, rect->top, rect->right - rect->left,
                                rect->bottom - rect->top};
  if (area.width > 0 && area.height > 0) Invalidate(*window, &area, erase != FALSE);
  return TRUE;
}

BOOL WINAPI GetClientRect(HWND handle, RECT* rect) {
  std::shared_ptr<Window> window = Find(handle);
  if (!window || window->destroying || !rect) return FALSE;
  rect->left = 0;
  rect->top = 0;
  rect->right = window->clientWidth;
  rect->bottom = window->clientHeight;
  return TRUE;
}

LRESULT WINAPI DefWindowProcA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<Window> window = Find(handle);
  if (!window) return 0;
  switch (message) {
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(handle);
      return 0;
    case WM_PAINT: {
      if (window->erasePending) {
        // Cleared before the message goes out, so an erase requested by the handler itself isn't
        // lost.
        window->erasePending = false;
        HDC dc = CreatePaintDc(handle, window->update);
        SendMessageA(handle, WM_ERASEBKGND, (WPARAM)dc, 0);
        ReleaseDC(handle, dc);
      }
      // The erase handler may have destroyed the window.
      if (IsLive(handle)) Validate(*window);
      return 0;
    }
    case WM_ERASEBKGND: {
      HBRUSH brush = window->windowClass->background;
      // Starts as true so that a brush counts as usable only once BrushColour has said so.
      // Returning 0 tells the sender that nothing was erased.
      bool isNull = true;
      if (brush) BrushColour(brush, &isNull);
      if (!brush || isNull || !wParam) return 0;
      HGDIOBJ saved = SelectObject((HDC)wParam, brush);
      PatBlt((HDC)wParam, 0, 0, window->clientWidth, window->clientHeight, PATCOPY);
      SelectObject((HDC)wParam, saved);
      return 1;
    }
    case WM_SYSCOMMAND:
      // The low four bits of the command are reserved by the system and masked off, so 0xF022 is
      // still taken as 0xF020. Closing goes through WM_CLOSE, which lets the program's procedure
      // refuse.
      if ((wParam & 0xFFF0) == SC_CLOSE) {
        SendMessageA(handle, WM_CLOSE, 0, 0);
      } else if ((wParam & 0xFFF0) == SC_MINIMIZE_COMMAND && !window->parent) {
        plat_display::Current().iconify(*window);
      }
      return 0;
    case WM_SETTEXT:
      window->text = lParam ? (const char*)lParam : "";
      if (!window->parent) plat_display::Current().title(*window);
      AccessibleChanged(handle);
      return TRUE;
    case WM_GETTEXT: {
      // A size of 0 must leave here, or wParam - 1 below would wrap to a huge value.
      if (wParam == 0 || !lParam) return 0;
      size_t length = window->text.size();
      // The size includes the terminator: "Hello" with a size of 4 copies "Hel" and returns 3.
      if (length > wParam - 1) length = wParam - 1;
      memcpy((char*)lParam, window->text.data(), length);
      ((char*)lParam)[length] = 0;
      return (LRESULT)length;
    }
    case WM_GETTEXTLENGTH_MESSAGE:
      return (LRESULT)window->text.size();
    default:
      return 0;
  }
}

int WINAPI GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
      // These values stand if the display leaves them unchanged.
      int width = 1280, height = 1024;
      plat_display::Chosen().screenSize(&width, &height);
      return index == SM_CXSCREEN ? width : height;
    }
    case SM_CYCAPTION:
      return kCaption;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return kDialogFrame;
    case SM_CXEDGE:
    case SM_CYEDGE:
      return kEdge;
    case 2:  // SM_CXVSCROLL
    case 20:  // SM_CYVSCROLL
      return kScrollBarWidth;
    default:
      return 0;
  }
}

// The system's cursors and icons are shared handles that nothing draws from.
HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) {
  uintptr_t id = (uintptr_t)name;
  // Only the system's own numbered resources are served: no instance, and a number in place of the
  // name pointer. The arrow cursor, 32512, becomes 0x7F007F00.
  if (instance || id < 32512 || id > 32767) return nullptr;
  return (HCURSOR)(0x7F000000u + id);
}

HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name) {
  uintptr_t id = (uintptr_t)name;
  if (instance || id < 32512 || id > 32767) return nullptr;
  // A different base from the cursors' keeps an icon and a cursor with the same number apart.
  return (HICON)(0x7E000000u + id);
}

}  // extern "C"

namespace plat_user {

// Returns the layer to a fresh state between tests. Handle and atom numbers carry on from where
// they were, so a handle kept from an earlier test doesn't match a new window.
void ResetForTests() {
  ResetMessageBoxes();
  DestroyAllSilently();
  ForgetProgramClasses();
  ResetQueue();
  ForgetTextsDrawn();
}

}  // namespace plat_user
