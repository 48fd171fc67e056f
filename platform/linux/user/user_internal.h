// platform/linux/user: the layer's user side (windows, queue, controls, GDI, GTK display).
// May include: platform/linux/plat_*.h, platform/linux/win32/*.h, GTK, ATK, cairo, pango, fontconfig.
//
// What the files of the user part share: the window model (classes, windows,
// their update regions and the top-level pixel buffers), the queue's wake
// counters, input routing and the display driver's entry points.
// Everything here runs on the window thread unless it says otherwise.
#pragma once

#include <cairo.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/plat_records.h"
#include "platform/linux/win32/gdi.h"
#include "platform/linux/win32/user.h"

// Virtual key codes the controls understand.
#define VK_RETURN 0x0D
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28

#define MK_LBUTTON 0x0001
#define WHEEL_DELTA 120
#define BN_CLICKED 0

// The creation record that WM_NCCREATE and WM_CREATE carry in lParam, laid
// out as the system lays it out.
struct PlatCreateStruct {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
};

namespace plat_user {

// Frame metrics of a captioned top-level window.
const int kDialogFrame = 3;
const int kEdge = 3;
const int kCaption = 20;
// Height of one list box line and width of its scroll bar.
const int kItemHeight = 16;
const int kScrollBarWidth = 16;

struct WindowClass {
  std::string name;  // as registered (CP932 bytes)
  UINT style;
  WNDPROC procedure;
  HBRUSH background;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  bool builtIn;
  bool fromBeforeReset;  // still usable, and may be registered again
};

// A text TextOutA left on a window's client area: where it starts, the
// pixels it covers (client coordinates) and what it says. It stays until
// something is drawn over its start.
struct DrawnText {
  int x, y;
  cairo_rectangle_int_t extent;
  std::string utf8;
};

// Per-control state of the built-in classes.
struct ControlState {
  virtual ~ControlState() {}
};

struct Window {
  HWND handle;
  std::shared_ptr<WindowClass> windowClass;
  std::string text;  // CP932
  DWORD style;
  DWORD exStyle;
  // Top-level: the window rectangle in screen coordinates, frame included.
  // Child: its rectangle in the parent's client coordinates.
  int x, y, width, height;
  int clientWidth, clientHeight;
  HWND parent;
  std::vector<HWND> children;  // in creation order
  int id;                      // a child's control id
  bool visible;
  bool destroying;
  unsigned long threadId;
  cairo_region_t* update = nullptr;  // in client coordinates; never null while it lives
  bool erasePending;
  // Top-level only: the client area's pixels, children drawn into them.
  cairo_surface_t* pixels = nullptr;
  int inputDisabled;  // modal loops running with this window as owner
  void* display;      // the display driver's per-window data
  std::unique_ptr<ControlState> control;
  std::vector<DrawnText> drawnTexts;  // in the order drawn
  // Windows still open when the process ends go with the registry; their
  // pixels and update region go with them.
  ~Window() {
    if (update) cairo_region_destroy(update);
    if (pixels) cairo_surface_destroy(pixels);
  }
};

// Handle registry. Lookups are safe from any thread; a destroyed window's
// handle is never reused and simply stops resolving.
std::shared_ptr<Window> Find(HWND handle);
bool IsLive(HWND handle);
// Every live window, in creation order.
std::vector<std::shared_ptr<Window>> AllWindows();
std::shared_ptr<Window> TopLevelOf(HWND handle);
// Offset of a window's client origin within its top-level's client area.
void ClientOffset(const Window& window, int* dx, int* dy);
// Whether the window and all its ancestors are visible.
bool IsShown(const Window& window);
// The deepest visible, enabled-for-input child of `topLevel` under the
// client point, or the top-level itself; the point comes back in its client
// coordinates.
HWND WindowAt(HWND topLevel, int* x, int* y);
// Invalidates part of a window (client coordinates; null for all), and the
// children under it.
void Invalidate(Window& window, const cairo_rectangle_int_t* rect, bool erase);
void Validate(Window& window);
// Forgets every window without running any program code (test reset).
void DestroyAllSilently();
void ForgetProgramClasses();
// Forgets queued message box answers, records and the modal interlude.
void ResetMessageBoxes();
// Forgets the record of the texts drawn.
void ForgetTextsDrawn();
// Forgets the test state of the user part: queued answers, records, the
// interlude, every window and the programs' classes, the queue and the quit
// flag. No program code runs: the windows go without messages.
void ResetForTests();

// What the test hooks give the message boxes and read of them: the next
// answers (IDOK when none is queued), the interlude the next modal dialog or
// box runs, and every box shown.
void QueueMessageBoxAnswer(int answer);
void SetModalInterlude(const std::function<void()>& interlude);
std::vector<plat_records::MessageBoxRecord> MessageBoxesShown();
// Every TextOutA since the reset (the first 4 096).
std::vector<plat_records::TextRecord> TextsDrawn();

// Built-in control procedures.
LRESULT CALLBACK ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ListBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// A list box's items and indexes, for the test hooks.
struct ListBoxView {
  std::vector<std::string> items;
  int caret;
  int selected;
  int topIndex;
};
bool ListBoxSnapshot(HWND window, ListBoxView* out);
// The layer's own message to a list box: pick item wParam as a click on it
// does (focus, selection, LBN_SELCHANGE), for input that names the item.
const UINT kListBoxPickMessage = 0x01FE;

// What TextOutA left on a window, for the accessibility side: a text
// drawn (opaque: over its own cell's background) and an area filled over.
void NoteTextDrawn(HWND window, int x, int y, const cairo_rectangle_int_t& extent, const std::string& utf8,
                   bool opaque);
void NoteAreaFilled(HWND window, const cairo_rectangle_int_t& area);
// The lines the window's own client area shows, top to bottom, each the
// texts of one baseline left to right, one space between them.
std::vector<std::string> DrawnLines(const Window& window);

// The accessibility side re-reads the window's top-level soon and tells
// screen readers what changed (nothing until a reader has asked for it).
void AccessibleChanged(HWND window);

// Keyboard focus and mouse capture.
HWND Focus();
void SetFocusTo(HWND window);
HWND Capture();
void SetCaptureTo(HWND window);
// Input from the user (display) or a test hook to a window: dropped when the
// window's top-level is disabled by a modal loop. `post` queues it as the
// system's input queue does; otherwise it is delivered at once.
bool InputAllowed(HWND window);
// A mouse message's lParam: the point in client coordinates.
inline LPARAM PointParam(int x, int y) {
  return (LPARAM)(((DWORD)(WORD)(short)y << 16) | (DWORD)(WORD)(short)x);
}
void DeliverInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool post);

// Queue: bumps the arrival counter so that waits see an invalidation.
void NoteArrival();
// Drops queued and sent messages and the quit flag (test reset).
void ResetQueue();
// Dispatches what is ready; returns false when nothing was.
bool DispatchOne();
// Waits for something to dispatch, a wake after `wakeBase`, or the deadline
// (ms on NowMs's clock, -1 none). With a display it iterates the GLib main
// context; `oneIteration` returns after one round of display events.
void WaitForActivity(long long deadlineMs, uint64_t wakeBase, bool oneIteration);
uint64_t WakeCount();
long long NowMs();

// GDI helpers the controls use.
void FillRect(HWND window, int x, int y, int width, int height, COLORREF colour);
// Draws UTF-8 text in the default GUI font; returns the text's width.
int DrawUiText(HWND window, const std::string& utf8, int x, int y, int clipWidth, COLORREF colour);
int UiTextWidth(const std::string& utf8);
// Resolves a CP932 face name through fontconfig to the family that is used.
std::string ResolvedFamily(const char* cp932Face);
void LoadFontAliases();
// A device context for painting: drawing clipped to `clip` (client
// coordinates of the window; null for the whole client area).
HDC CreatePaintDc(HWND window, const cairo_region_t* clip);
COLORREF BrushColour(HBRUSH brush, bool* isNull);

// The display driver.
bool DisplayInit();  // opens the display once; false headless
void DisplayShow(Window& topLevel);
void DisplayHide(Window& topLevel);
void DisplayIconify(Window& topLevel);
void DisplayDestroy(Window& topLevel);
void DisplayTitle(Window& topLevel);
void DisplayInvalidate(Window& topLevel, int x, int y, int width, int height);
bool DisplayScreenSize(int* width, int* height);
void DisplayWake();
// With a display: calls `step` after a first delay and then repeatedly, as
// held scroll arrows repeat, until it returns false. Headless: nothing.
void DisplayRepeat(const std::function<bool()>& step);
// One round of display events; blocks up to `timeoutMs` (-1: until an event
// or a wake). Returns whether anything was handled.
bool DisplayIterate(int timeoutMs);
// Handles display events that are already waiting, without blocking.
void DisplayDrain();
int DisplayMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type);

}  // namespace plat_user
