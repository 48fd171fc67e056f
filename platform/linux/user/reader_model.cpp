// What a screen reader is told of each window and control, read from the
// window model when asked. BUTTON is a push button named by its text;
// LISTBOX is a list whose items are named by their texts, with a selection
// and a caret; the texts the window drew itself with TextOutA are one
// multi-line text. Input from a reader (clicks, picks, focus) goes the way
// the mouse's goes: posted to the control, refused while a modal loop
// holds the window.
#include "platform/linux/user/reader_model.h"

#include <glib.h>

#include "platform/linux/plat_text.h"
#include "platform/linux/user/user_internal.h"

namespace plat_user {
namespace reader {
namespace {

bool IsButton(const Window& w) { return w.windowClass->procedure == ButtonProc; }
bool IsListBox(const Window& w) { return w.windowClass->procedure == ListBoxProc; }

bool Enabled(const Window& window) {
  if (window.style & WS_DISABLED) return false;
  std::shared_ptr<Window> parent = window.parent ? Find(window.parent) : nullptr;
  return !parent || Enabled(*parent);
}

std::string Utf8(const std::string& cp932) { return plat_text::Cp932ToUtf8(cp932.data(), cp932.size()); }

std::string DrawnText(HWND top) {
  std::shared_ptr<Window> w = Find(top);
  if (!w) return "";
  std::string text;
  for (const std::string& line : DrawnLines(*w)) text += (text.empty() ? "" : "\n") + line;
  return text;
}

// The control that has the keyboard: the layer's focus, while its window
// has the keyboard.
HWND KeyboardFocus(const Screen& screen) { return screen.known && screen.keyboard ? Focus() : nullptr; }

bool Showing(const Screen& screen, const Window& w) { return screen.known && screen.mapped && IsShown(w); }

int VisibleRows(const Window& list) {
  int rows = list.clientHeight / kItemHeight;
  return rows < 1 ? 1 : rows;
}

unsigned ItemStates(const PartRef& part, const Window& w, bool showing, bool focused) {
  ListBoxView view;
  if (!ListBoxSnapshot(part.control, &view) || part.item >= (int)view.items.size()) return kDefunct;
  unsigned states = kSelectable;
  if (part.item == view.selected) states |= kSelected;
  if (focused && part.item == view.caret) states |= kFocused;
  if (showing && part.item >= view.topIndex && part.item < view.topIndex + VisibleRows(w)) states |= kShowing;
  return states;
}

}  // namespace

std::string NameOf(const PartRef& part) {
  if (!part.control) return DrawnText(part.top);
  std::shared_ptr<Window> w = Find(part.control);
  if (!w) return "";
  if (part.item < 0) return IsButton(*w) ? Utf8(w->text) : "";
  ListBoxView view;
  if (!ListBoxSnapshot(part.control, &view) || part.item >= (int)view.items.size()) return "";
  return Utf8(view.items[(size_t)part.item]);
}

unsigned StatesOf(const PartRef& part, const Screen& screen) {
  std::shared_ptr<Window> w = part.control ? Find(part.control) : Find(part.top);
  if (!screen.known || !w || w->destroying) return kDefunct;
  bool enabled = Enabled(*w);
  unsigned states = enabled ? kEnabled | kSensitive : 0;
  if (!part.control && part.item == kNoticeItem)
    return states | kVisible | (screen.noticeShowing && Showing(screen, *w) ? kShowing : 0);
  if (!part.control) return states | kVisible | (Showing(screen, *w) ? kShowing : 0) | kMultiLine;
  bool showing = Showing(screen, *w);
  if (w->visible) states |= kVisible;
  if (enabled) states |= kFocusable;
  bool focused = KeyboardFocus(screen) == part.control;
  if (part.item >= 0) return states | ItemStates(part, *w, showing, focused);
  if (showing) states |= kShowing;
  if (focused) states |= kFocused;
  return states;
}

Told Read(const PartRef& part, const Screen& screen) {
  Told told;
  told.name = NameOf(part);
  told.states = StatesOf(part, screen) & kTrackedStates;
  if (!part.control) return told;
  ListBoxView view;
  if (ListBoxSnapshot(part.control, &view)) {
    for (const std::string& item : view.items) told.items.push_back(Utf8(item));
    told.selected = view.selected;
    told.focusedItem = KeyboardFocus(screen) == part.control ? view.caret : -1;
  }
  return told;
}

bool Japanese(const std::string& utf8) {
  for (unsigned char c : utf8)
    if (c >= 0x80) return true;
  return false;
}

std::vector<HWND> ReadableControls(HWND topLevel) {
  std::vector<HWND> controls;
  std::shared_ptr<Window> top = Find(topLevel);
  if (!top) return controls;
  for (HWND child : top->children) {
    std::shared_ptr<Window> w = Find(child);
    if (w && !w->destroying && (IsButton(*w) || IsListBox(*w))) controls.push_back(child);
  }
  return controls;
}

bool IsList(HWND control) {
  std::shared_ptr<Window> w = Find(control);
  return w && IsListBox(*w);
}

bool HasDrawnTexts(HWND topLevel) {
  std::shared_ptr<Window> top = Find(topLevel);
  return top && !top->drawnTexts.empty();
}

HWND TopLevel(HWND window) {
  std::shared_ptr<Window> top = TopLevelOf(window);
  return top ? top->handle : nullptr;
}

HWND LayerFocus() { return Focus(); }

int CaretItem(HWND control) {
  ListBoxView view;
  if (!IsList(control) || !ListBoxSnapshot(control, &view)) return -1;
  return view.caret;
}

std::string TextsToTell(const std::string& told, const std::string& now) { return now.empty() ? told : now; }

bool NoticeSays(const std::string& now, const std::string& lastSaid) { return !now.empty() && now != lastSaid; }

// ------------------------------------------------------------------ input
bool Click(const PartRef& part) {
  if (!part.control || !InputAllowed(part.control)) return false;
  // The same key press already clicked it with the pointer.
  if (RepeatsTheLastClick(part.control, false, 0)) return true;
  NoteClick(part.control, false, 0);
  if (part.item >= 0) {
    DeliverInput(part.control, kListBoxPickMessage, (WPARAM)part.item, 0, true);
    return true;
  }
  std::shared_ptr<Window> w = Find(part.control);
  if (!w) return false;
  LPARAM middle = PointParam(w->clientWidth / 2, w->clientHeight / 2);
  DeliverInput(part.control, WM_LBUTTONDOWN, MK_LBUTTON, middle, true);
  DeliverInput(part.control, WM_LBUTTONUP, 0, middle, true);
  return true;
}

// A single-selection list: picking an item is clicking it.
bool PickItem(HWND control, int index) {
  ListBoxView view;
  if (!control || !ListBoxSnapshot(control, &view) || index < 0 || index >= (int)view.items.size()) return false;
  if (!InputAllowed(control)) return false;
  DeliverInput(control, kListBoxPickMessage, (WPARAM)index, 0, true);
  return true;
}

int SelectedItem(HWND control) {
  ListBoxView view;
  if (!control || !ListBoxSnapshot(control, &view)) return -1;
  return view.selected;
}

bool TakesInput(HWND control) { return control && InputAllowed(control); }

void FocusControl(HWND control) { SetFocusTo(control); }

// ------------------------------------------------------------------ click dedup
namespace {

// The last click a control took, by the pointer or through its action.
// A synthesizer's repeats come within milliseconds of each other on the
// server's clock; between the pointer's click and a reader's action only
// the time they are handled here can be compared, and a user needs far
// longer than that to do both.
struct LastClick {
  HWND control = nullptr;
  bool byPointer = false;
  uint32_t serverTime = 0;
  gint64 handled = 0;  // monotonic, microseconds
};
LastClick g_lastClick;
const uint32_t kRepeatServerMs = 40;
const gint64 kRepeatHandledUs = 300 * 1000;

void (*g_changeListener)(HWND) = nullptr;

}  // namespace

bool RepeatsTheLastClick(HWND control, bool byPointer, uint32_t serverTime) {
  if (!control || control != g_lastClick.control) return false;
  if (byPointer && g_lastClick.byPointer) return serverTime - g_lastClick.serverTime < kRepeatServerMs;
  // A reader's actions are each the user's own.
  if (!byPointer && !g_lastClick.byPointer) return false;
  return g_get_monotonic_time() - g_lastClick.handled < kRepeatHandledUs;
}

void NoteClick(HWND control, bool byPointer, uint32_t serverTime) {
  g_lastClick.control = control;
  g_lastClick.byPointer = byPointer;
  g_lastClick.serverTime = serverTime;
  g_lastClick.handled = g_get_monotonic_time();
}

void SetChangeListener(void (*listener)(HWND window)) { g_changeListener = listener; }

}  // namespace reader

void AccessibleChanged(HWND window) {
  if (reader::g_changeListener) reader::g_changeListener(window);
}

}  // namespace plat_user
