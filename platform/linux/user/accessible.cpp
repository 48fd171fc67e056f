// What screen readers see of the layer's windows, through GTK's ATK (and the
// AT-SPI bridge GTK loads): the drawing area of each top-level holds one
// accessible per control, read from the window model when asked. BUTTON is
// a push button named by its text, with one action "click"; LISTBOX is a
// list whose items are list items, with selection; the texts the window
// drew itself with TextOutA are one label. Changes in the model come in
// through AccessibleChanged; the next idle moment compares the model with
// what readers were last told and sends the difference as events.
// Input from a reader (actions, selection, focus) goes the way the mouse's
// goes: posted to the control, refused while a modal loop holds the window.
#include "platform/linux/user/accessible.h"

#include <atk/atk.h>
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/linux/plat_text.h"
#include "platform/linux/user/user_internal.h"

// ------------------------------------------------------------------ types
// The drawing area, a type of its own only to have an accessible of its own.
struct SonrelCanvas {
  GtkDrawingArea parent;
  HWND top;
};
struct SonrelCanvasClass {
  GtkDrawingAreaClass parentClass;
};

struct SonrelCanvasAccessible {
  GtkWidgetAccessible parent;
};
struct SonrelCanvasAccessibleClass {
  GtkWidgetAccessibleClass parentClass;
};

// One control, one list item (item >= 0), the window's drawn texts (control
// null) or the texts' notice (control null, item kNoticeItem).
struct SonrelPart {
  AtkObject parent;
  HWND top;
  HWND control;
  int item;
  gchar* name;  // the last name handed out, kept until the next
};
struct SonrelPartClass {
  AtkObjectClass parentClass;
};

// Buttons and list items: a part with one action.
struct SonrelActionPart {
  SonrelPart parent;
};
struct SonrelActionPartClass {
  SonrelPartClass parentClass;
};

struct SonrelListPart {
  SonrelPart parent;
};
struct SonrelListPartClass {
  SonrelPartClass parentClass;
};

struct SonrelTextPart {
  SonrelPart parent;
};
struct SonrelTextPartClass {
  SonrelPartClass parentClass;
};

static void PartComponentInit(AtkComponentIface* iface);
static void ActionInit(AtkActionIface* iface);
static void SelectionInit(AtkSelectionIface* iface);
static void TextInit(AtkTextIface* iface);

G_DEFINE_TYPE(SonrelCanvas, sonrel_canvas, GTK_TYPE_DRAWING_AREA)
static void CanvasComponentInit(AtkComponentIface* iface);
G_DEFINE_TYPE_WITH_CODE(SonrelCanvasAccessible, sonrel_canvas_accessible, GTK_TYPE_WIDGET_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, CanvasComponentInit))
G_DEFINE_TYPE_WITH_CODE(SonrelPart, sonrel_part, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, PartComponentInit))
G_DEFINE_TYPE_WITH_CODE(SonrelActionPart, sonrel_action_part, sonrel_part_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, ActionInit))
G_DEFINE_TYPE_WITH_CODE(SonrelListPart, sonrel_list_part, sonrel_part_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_SELECTION, SelectionInit))
G_DEFINE_TYPE_WITH_CODE(SonrelTextPart, sonrel_text_part, sonrel_part_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, TextInit))

static SonrelPart* PartOf(gpointer object) { return G_TYPE_CHECK_INSTANCE_CAST(object, sonrel_part_get_type(), SonrelPart); }

// The notice of the drawn texts: a notification inside the status bar that
// readers say unasked each time it shows, with what the panel now reads.
static const int kNoticeItem = -3;

namespace plat_user {
namespace {

// What readers were last told of one part.
struct Told {
  std::string name;
  unsigned states = 0;  // bits of kTrackedStates
  std::vector<std::string> items;
  int selected = -1;
  int focusedItem = -1;  // the caret item while the list has the focus
};

const AtkStateType kTrackedStates[] = {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_VISIBLE,
                                       ATK_STATE_SHOWING, ATK_STATE_FOCUSED};

struct Part {
  HWND control;  // null: the drawn texts
  AtkObject* object;
  Told told;
  std::vector<AtkObject*> items;
  AtkObject* notice = nullptr;  // the drawn texts' notice
};

struct TopState {
  HWND top;
  GtkWidget* canvas;
  std::vector<Part> parts;
  bool built = false;
  guint idle = 0;
  bool noticeShowing = false;
  std::string noticed;  // what the notice said last
};

std::map<HWND, TopState*> g_tops;

TopState* StateOf(HWND top) {
  auto found = g_tops.find(top);
  return found == g_tops.end() ? nullptr : found->second;
}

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

AtkObject* CanvasAccessible(TopState* state) { return gtk_widget_get_accessible(state->canvas); }

// ------------------------------------------------------------------ reading the model
std::string NameOf(SonrelPart* part) {
  if (!part->control) return DrawnText(part->top);
  std::shared_ptr<Window> w = Find(part->control);
  if (!w) return "";
  if (part->item < 0) return IsButton(*w) ? Utf8(w->text) : "";
  ListBoxView view;
  if (!ListBoxSnapshot(part->control, &view) || part->item >= (int)view.items.size()) return "";
  return Utf8(view.items[(size_t)part->item]);
}

// The control that has the keyboard: the layer's focus, while its window
// has the keyboard.
HWND KeyboardFocus(TopState* state) {
  if (!state || !gtk_widget_has_focus(state->canvas)) return nullptr;
  return Focus();
}

// Which language a text is in: the programs' texts beyond ASCII are code
// page 932's, Japanese.
bool Japanese(const std::string& utf8) {
  for (unsigned char c : utf8)
    if (c >= 0x80) return true;
  return false;
}

bool Showing(TopState* state, const Window& w) {
  return state && gtk_widget_get_mapped(state->canvas) && IsShown(w);
}

int VisibleRows(const Window& list) {
  int rows = list.clientHeight / kItemHeight;
  return rows < 1 ? 1 : rows;
}

AtkStateSet* StatesOf(SonrelPart* part) {
  AtkStateSet* set = atk_state_set_new();
  TopState* state = StateOf(part->top);
  std::shared_ptr<Window> w = part->control ? Find(part->control) : Find(part->top);
  if (!state || !w || w->destroying) {
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  bool enabled = Enabled(*w);
  if (enabled) {
    atk_state_set_add_state(set, ATK_STATE_ENABLED);
    atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
  }
  if (!part->control && part->item == kNoticeItem) {
    atk_state_set_add_state(set, ATK_STATE_VISIBLE);
    if (state->noticeShowing && Showing(state, *w)) atk_state_set_add_state(set, ATK_STATE_SHOWING);
    return set;
  }
  if (!part->control) {
    atk_state_set_add_state(set, ATK_STATE_VISIBLE);
    if (Showing(state, *w)) atk_state_set_add_state(set, ATK_STATE_SHOWING);
    atk_state_set_add_state(set, ATK_STATE_MULTI_LINE);
    return set;
  }
  bool showing = Showing(state, *w);
  if (w->visible) atk_state_set_add_state(set, ATK_STATE_VISIBLE);
  if (enabled) atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
  bool focused = KeyboardFocus(state) == part->control;
  if (part->item < 0) {
    if (showing) atk_state_set_add_state(set, ATK_STATE_SHOWING);
    if (focused) atk_state_set_add_state(set, ATK_STATE_FOCUSED);
    return set;
  }
  ListBoxView view;
  if (!ListBoxSnapshot(part->control, &view) || part->item >= (int)view.items.size()) {
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  atk_state_set_add_state(set, ATK_STATE_SELECTABLE);
  if (part->item == view.selected) atk_state_set_add_state(set, ATK_STATE_SELECTED);
  if (focused && part->item == view.caret) atk_state_set_add_state(set, ATK_STATE_FOCUSED);
  if (showing && part->item >= view.topIndex && part->item < view.topIndex + VisibleRows(*w))
    atk_state_set_add_state(set, ATK_STATE_SHOWING);
  return set;
}

unsigned TrackedBits(SonrelPart* part) {
  AtkStateSet* set = StatesOf(part);
  unsigned bits = 0;
  for (size_t i = 0; i < G_N_ELEMENTS(kTrackedStates); ++i)
    if (atk_state_set_contains_state(set, kTrackedStates[i])) bits |= 1u << i;
  g_object_unref(set);
  return bits;
}

// Where a part is, in the top-level's client coordinates.
bool ClientRect(SonrelPart* part, GdkRectangle* rect) {
  // The notice takes no room: the panel's words are read once, in the status bar.
  if (!part->control && part->item == kNoticeItem) return false;
  if (!part->control) {
    std::shared_ptr<Window> w = Find(part->top);
    if (!w || w->drawnTexts.empty()) return false;
    cairo_region_t* region = cairo_region_create();
    for (const plat_user::DrawnText& t : w->drawnTexts) cairo_region_union_rectangle(region, &t.extent);
    cairo_rectangle_int_t extent;
    cairo_region_get_extents(region, &extent);
    cairo_region_destroy(region);
    *rect = {extent.x, extent.y, extent.width, extent.height};
    return true;
  }
  std::shared_ptr<Window> w = Find(part->control);
  if (!w) return false;
  int dx, dy;
  ClientOffset(*w, &dx, &dy);
  *rect = {dx, dy, w->width, w->height};
  if (part->item < 0) return true;
  ListBoxView view;
  if (!ListBoxSnapshot(part->control, &view)) return false;
  bool bar = (w->style & WS_VSCROLL) && (int)view.items.size() > VisibleRows(*w) && w->clientWidth > kScrollBarWidth;
  rect->y = dy + (part->item - view.topIndex) * kItemHeight;
  rect->height = kItemHeight;
  if (bar) rect->width = w->clientWidth - kScrollBarWidth;
  return true;
}

// The screen position of a widget's top-left in logical pixels (GDK's).
bool WidgetOrigin(GtkWidget* widget, int* x, int* y) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window) return false;
  gdk_window_get_origin(window, x, y);
  if (!gtk_widget_get_has_window(widget)) {
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    *x += allocation.x;
    *y += allocation.y;
  }
  return true;
}

// A rectangle of the canvas (logical pixels, its own coordinates) on the
// screen as readers take it: in the screen's pixels, so that on a scaled
// display (GDK_SCALE=2) it covers what the control covers there, or
// relative to the top-level window's (or the parent's) top-left.
void ToScreen(GtkWidget* canvas, AtkObject* parent, AtkCoordType coords, GdkRectangle rect, gint* x, gint* y,
              gint* width, gint* height) {
  *x = *y = *width = *height = 0;
  int originX, originY;
  if (!WidgetOrigin(canvas, &originX, &originY)) return;
  int scale = gtk_widget_get_scale_factor(canvas);
  *x = (originX + rect.x) * scale;
  *y = (originY + rect.y) * scale;
  *width = rect.width * scale;
  *height = rect.height * scale;
  if (coords == ATK_XY_WINDOW) {
    GdkWindow* toplevel = gdk_window_get_toplevel(gtk_widget_get_window(canvas));
    int wx, wy;
    gdk_window_get_origin(toplevel, &wx, &wy);
    *x -= wx * scale;
    *y -= wy * scale;
  } else if (coords == ATK_XY_PARENT && parent && ATK_IS_COMPONENT(parent)) {
    gint px, py, pw, ph;
    atk_component_get_extents(ATK_COMPONENT(parent), &px, &py, &pw, &ph, ATK_XY_SCREEN);
    *x -= px;
    *y -= py;
  }
}

// ------------------------------------------------------------------ parts
AtkObject* NewPart(GType type, HWND top, HWND control, int item, AtkRole role, AtkObject* parent) {
  SonrelPart* part = PartOf(g_object_new(type, nullptr));
  part->top = top;
  part->control = control;
  part->item = item;
  AtkObject* object = ATK_OBJECT(part);
  atk_object_set_role(object, role);
  atk_object_set_parent(object, parent);
  return object;
}

void Retire(AtkObject* object) {
  SonrelPart* part = PartOf(object);
  part->control = nullptr;
  part->top = nullptr;
  part->item = -2;  // defunct: resolves to nothing
  atk_object_notify_state_change(object, ATK_STATE_DEFUNCT, TRUE);
  g_object_unref(object);
}

Told Read(Part& p) {
  Told told;
  told.name = NameOf(PartOf(p.object));
  told.states = TrackedBits(PartOf(p.object));
  if (!p.control) return told;
  ListBoxView view;
  if (ListBoxSnapshot(p.control, &view)) {
    for (const std::string& item : view.items) told.items.push_back(Utf8(item));
    told.selected = view.selected;
    told.focusedItem = KeyboardFocus(StateOf(PartOf(p.object)->top)) == p.control ? view.caret : -1;
  }
  return told;
}

void SyncItems(TopState* state, Part& p, const Told& now, bool quiet) {
  size_t count = now.items.size();
  while (p.items.size() > count) {
    AtkObject* item = p.items.back();
    p.items.pop_back();
    if (!quiet) g_signal_emit_by_name(p.object, "children-changed::remove", (gint)p.items.size(), item);
    Retire(item);
  }
  for (size_t i = 0; i < p.items.size() && !quiet; ++i)
    if (i < p.told.items.size() && p.told.items[i] != now.items[i]) g_object_notify(G_OBJECT(p.items[i]), "accessible-name");
  while (p.items.size() < count) {
    AtkObject* item = NewPart(sonrel_action_part_get_type(), state->top, p.control, (int)p.items.size(),
                              ATK_ROLE_LIST_ITEM, p.object);
    p.items.push_back(item);
    if (!quiet) g_signal_emit_by_name(p.object, "children-changed::add", (gint)(p.items.size() - 1), item);
  }
  if (quiet) return;
  auto item = [&](int index) -> AtkObject* { return index >= 0 && index < (int)count ? p.items[(size_t)index] : nullptr; };
  if (now.focusedItem != p.told.focusedItem) {
    if (item(p.told.focusedItem)) atk_object_notify_state_change(item(p.told.focusedItem), ATK_STATE_FOCUSED, FALSE);
  }
  if (now.selected != p.told.selected) {
    if (item(p.told.selected)) atk_object_notify_state_change(item(p.told.selected), ATK_STATE_SELECTED, FALSE);
    if (item(now.selected)) atk_object_notify_state_change(item(now.selected), ATK_STATE_SELECTED, TRUE);
    // A selection that moved by itself (the next song) is told by the
    // items' states alone: readers take a list's selection-changed as the
    // list having the keyboard, which stays with the control that has it.
    if (KeyboardFocus(state) == p.control) g_signal_emit_by_name(p.object, "selection-changed");
  }
  if (now.focusedItem != p.told.focusedItem && item(now.focusedItem)) {
    atk_object_notify_state_change(item(now.focusedItem), ATK_STATE_FOCUSED, TRUE);
    g_signal_emit_by_name(p.object, "active-descendant-changed", item(now.focusedItem));
  }
}

void SyncText(TopState* state, Part& p, const Told& now) {
  if (now.name == p.told.name) return;
  glong before = g_utf8_strlen(p.told.name.c_str(), -1);
  glong after = g_utf8_strlen(now.name.c_str(), -1);
  if (before > 0) g_signal_emit_by_name(p.object, "text-remove", 0, (gint)before, p.told.name.c_str());
  if (after > 0) g_signal_emit_by_name(p.object, "text-insert", 0, (gint)after, now.name.c_str());
  g_object_notify(G_OBJECT(p.object), "accessible-name");
  // The notice hides and shows again with the new text: one saying a
  // change. A repaint that ends as it began (a button's press redrawing
  // the panel) is no change to say.
  if (!p.notice || now.name.empty() || now.name == state->noticed) return;
  state->noticed = now.name;
  if (state->noticeShowing) {
    state->noticeShowing = false;
    atk_object_notify_state_change(p.notice, ATK_STATE_SHOWING, FALSE);
  }
  state->noticeShowing = true;
  g_object_notify(G_OBJECT(p.notice), "accessible-name");
  atk_object_notify_state_change(p.notice, ATK_STATE_SHOWING, TRUE);
}

void NameTheFocusObject(TopState* state);

// Brings the parts in line with the model; `quiet` (the first time) sends
// no events, as nobody has been told anything yet.
void Sync(TopState* state, bool quiet) {
  std::shared_ptr<Window> top = Find(state->top);
  AtkObject* canvas = CanvasAccessible(state);
  std::vector<HWND> wanted;
  if (top)
    for (HWND child : top->children) {
      std::shared_ptr<Window> w = Find(child);
      if (w && !w->destroying && (IsButton(*w) || IsListBox(*w))) wanted.push_back(child);
    }
  bool texts = top && !top->drawnTexts.empty();
  std::vector<Part> old;
  old.swap(state->parts);
  // Parts whose control went are gone for readers.
  for (size_t i = old.size(); i-- > 0;) {
    Part& p = old[i];
    bool keep = p.control ? std::find(wanted.begin(), wanted.end(), p.control) != wanted.end() : true;
    if (keep) continue;
    if (!quiet) g_signal_emit_by_name(canvas, "children-changed::remove", (gint)i, p.object);
    for (AtkObject* item : p.items) Retire(item);
    if (p.notice) Retire(p.notice);
    Retire(p.object);
    old.erase(old.begin() + (long)i);
  }
  auto take = [&](HWND control) -> Part* {
    for (Part& p : old)
      if (p.control == control && p.object) return &p;
    return nullptr;
  };
  std::vector<Part> fresh;  // made now: announced once in place
  for (HWND control : wanted) {
    Part* kept = take(control);
    if (kept) {
      state->parts.push_back(*kept);
      kept->object = nullptr;
      continue;
    }
    std::shared_ptr<Window> w = Find(control);
    Part p;
    p.control = control;
    bool list = IsListBox(*w);
    p.object = NewPart(list ? sonrel_list_part_get_type() : sonrel_action_part_get_type(), state->top, control, -1,
                       list ? ATK_ROLE_LIST : ATK_ROLE_PUSH_BUTTON, canvas);
    state->parts.push_back(p);
    fresh.push_back(p);
  }
  Part* textPart = take(nullptr);
  if (textPart) {
    state->parts.push_back(*textPart);
    textPart->object = nullptr;
  } else if (texts) {
    Part p;
    p.control = nullptr;
    // The panel reads as a status bar, where a reader asked for the
    // window's status finds it.
    p.object = NewPart(sonrel_text_part_get_type(), state->top, nullptr, -1, ATK_ROLE_STATUSBAR, canvas);
    p.notice = NewPart(sonrel_part_get_type(), state->top, nullptr, kNoticeItem, ATK_ROLE_NOTIFICATION, p.object);
    state->parts.push_back(p);
    fresh.push_back(p);
  }
  for (size_t i = 0; i < state->parts.size(); ++i) {
    Part& p = state->parts[i];
    bool isFresh = false;
    for (const Part& f : fresh) isFresh = isFresh || f.object == p.object;
    Told now = Read(p);
    if (isFresh) {
      if (!quiet) g_signal_emit_by_name(canvas, "children-changed::add", (gint)i, p.object);
      SyncItems(state, p, now, true);
      p.told = now;
      if (!p.control) state->noticed = now.name;
      continue;
    }
    // Losses first, so that a focus move is heard as leaving, then arriving.
    if (!quiet)
      for (size_t s = 0; s < G_N_ELEMENTS(kTrackedStates); ++s)
        if ((p.told.states & (1u << s)) && !(now.states & (1u << s)))
          atk_object_notify_state_change(p.object, kTrackedStates[s], FALSE);
  }
  for (Part& p : state->parts) {
    bool isFresh = false;
    for (const Part& f : fresh) isFresh = isFresh || f.object == p.object;
    if (isFresh) continue;
    Told now = Read(p);
    // The panel blank between its erase and its redraw is no change to tell.
    if (!p.control && now.name.empty()) now.name = p.told.name;
    if (!quiet) {
      if (!p.control) {
        SyncText(state, p, now);
      } else if (now.name != p.told.name) {
        g_object_notify(G_OBJECT(p.object), "accessible-name");
      }
      for (size_t s = 0; s < G_N_ELEMENTS(kTrackedStates); ++s)
        if (!(p.told.states & (1u << s)) && (now.states & (1u << s)))
          atk_object_notify_state_change(p.object, kTrackedStates[s], TRUE);
    }
    SyncItems(state, p, now, quiet);
    p.told = now;
  }
  state->built = true;
  NameTheFocusObject(state);
}

TopState* Built(HWND top) {
  TopState* state = StateOf(top);
  if (state && !state->built) Sync(state, true);
  return state;
}

gboolean OnIdle(gpointer data) {
  TopState* state = static_cast<TopState*>(data);
  state->idle = 0;
  Sync(state, false);
  return G_SOURCE_REMOVE;
}

void OnCanvasDestroy(GtkWidget*, gpointer data) {
  HWND top = (HWND)data;
  TopState* state = StateOf(top);
  if (!state) return;
  g_tops.erase(top);
  if (state->idle) g_source_remove(state->idle);
  for (Part& p : state->parts) {
    for (AtkObject* item : p.items) Retire(item);
    if (p.notice) Retire(p.notice);
    Retire(p.object);
  }
  delete state;
}

// Whether one of the window's controls holds the layer's focus: then it,
// not the drawing area, is what has the keyboard.
bool AControlHasFocus(TopState* state) {
  HWND focus = Focus();
  if (!focus) return false;
  for (const Part& p : state->parts)
    if (p.control && p.control == focus) return true;
  return false;
}

// The object that has the keyboard inside the area: the focused control,
// the caret's item of a focused list; none when the area itself has it.
AtkObject* FocusedObject(TopState* state) {
  HWND focus = Focus();
  for (Part& p : state->parts) {
    if (!p.control || p.control != focus) continue;
    ListBoxView view;
    std::shared_ptr<Window> w = Find(p.control);
    if (w && IsListBox(*w) && ListBoxSnapshot(p.control, &view) && view.caret >= 0 && view.caret < (int)p.items.size())
      return p.items[(size_t)view.caret];
    return p.object;
  }
  return nullptr;
}

// GTK tells readers of the area's focus events on the object its
// accessible names as its focus object (the convention of canvases whose
// children are no widgets): the one that has the keyboard.
void NameTheFocusObject(TopState* state) {
  AtkObject* accessible = CanvasAccessible(state);
  g_object_set_data(G_OBJECT(accessible), "gail-focus-object", FocusedObject(state));
}

// The window got the keyboard back (a dialog or box closed, the user came
// back to it) or lost it. GTK's focus tracking tells readers of the focus
// object once the focus came (NameTheFocusObject); its focus event handler
// would tell of it a second time and is held back. The parts take the
// coming focus as told, and tell of a leaving one themselves.
gboolean OnCanvasFocus(GtkWidget* widget, GdkEvent* event, gpointer data) {
  TopState* state = StateOf((HWND)data);
  if (!state || !state->built) return FALSE;
  NameTheFocusObject(state);
  if (!AControlHasFocus(state)) return FALSE;
  if (state->idle) {
    g_source_remove(state->idle);
    state->idle = 0;
  }
  if (event->focus_change.in) {
    const unsigned focusBit = 1u << 4;  // ATK_STATE_FOCUSED in kTrackedStates
    for (Part& p : state->parts) {
      Told now = Read(p);
      p.told.states = (p.told.states & ~focusBit) | (now.states & focusBit);
      p.told.focusedItem = now.focusedItem;
    }
  }
  Sync(state, false);
  gtk_widget_queue_draw(widget);
  return TRUE;
}

// The last click a control took, by the pointer or through its action.
// A synthesizer's repeats come within milliseconds of each other on the
// server's clock; between the pointer's click and a reader's action only
// the time they are handled here can be compared, and a user needs far
// longer than that to do both.
struct LastClick {
  HWND control = nullptr;
  bool byPointer = false;
  guint32 serverTime = 0;
  gint64 handled = 0;  // monotonic, microseconds
};
LastClick g_lastClick;
const guint32 kRepeatServerMs = 40;
const gint64 kRepeatHandledUs = 300 * 1000;

bool RepeatsTheLastClick(HWND control, bool byPointer, guint32 serverTime) {
  if (!control || control != g_lastClick.control) return false;
  if (byPointer && g_lastClick.byPointer) return serverTime - g_lastClick.serverTime < kRepeatServerMs;
  // A reader's actions are each the user's own.
  if (!byPointer && !g_lastClick.byPointer) return false;
  return g_get_monotonic_time() - g_lastClick.handled < kRepeatHandledUs;
}

void NoteClick(HWND control, bool byPointer, guint32 serverTime) {
  g_lastClick.control = control;
  g_lastClick.byPointer = byPointer;
  g_lastClick.serverTime = serverTime;
  g_lastClick.handled = g_get_monotonic_time();
}

// Input from a reader reaches the control as the mouse's does.
bool Click(SonrelPart* part) {
  if (!part->control || !InputAllowed(part->control)) return false;
  // The same key press already clicked it with the pointer.
  if (RepeatsTheLastClick(part->control, false, 0)) return true;
  NoteClick(part->control, false, 0);
  if (part->item >= 0) {
    DeliverInput(part->control, kListBoxPickMessage, (WPARAM)part->item, 0, true);
    return true;
  }
  std::shared_ptr<Window> w = Find(part->control);
  if (!w) return false;
  LPARAM middle = PointParam(w->clientWidth / 2, w->clientHeight / 2);
  DeliverInput(part->control, WM_LBUTTONDOWN, MK_LBUTTON, middle, true);
  DeliverInput(part->control, WM_LBUTTONUP, 0, middle, true);
  return true;
}

std::string TextOf(AtkText* text) { return NameOf(PartOf(text)); }

// Where each line of the drawn texts is (client coordinates), in the order
// DrawnLines joins them: the texts drawn at one height make one line.
std::vector<GdkRectangle> LineRects(HWND top) {
  std::vector<GdkRectangle> rects;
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
    GdkRectangle r = {t->extent.x, t->extent.y, t->extent.width, t->extent.height};
    if (rects.empty() || t->y != lineY) {
      rects.push_back(r);
      lineY = t->y;
    } else {
      gdk_rectangle_union(&rects.back(), &r, &rects.back());
    }
  }
  return rects;
}

// The client rectangle of the characters [start, end) of one line: the
// line's width shared evenly among its characters (the panel's lines are
// short; a reader wants the line and the word, not the exact glyph).
bool CharRect(TopState* state, const std::string& all, gint start, gint end, GdkRectangle* rect) {
  std::vector<GdkRectangle> lines = LineRects(state->top);
  gint lineStart = 0;
  size_t line = 0;
  gint length = (gint)g_utf8_strlen(all.c_str(), -1);
  for (gint i = 0; i <= length && line < lines.size(); ++i) {
    bool lineEnd = i == length || g_utf8_get_char(g_utf8_offset_to_pointer(all.c_str(), i)) == '\n';
    if (!lineEnd) continue;
    if (start <= i) {
      gint count = i - lineStart > 0 ? i - lineStart : 1;
      gint from = std::max(start, lineStart) - lineStart, to = std::min(std::max(end, start + 1), i) - lineStart;
      if (to < from) to = from;
      const GdkRectangle& r = lines[line];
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

}  // namespace
}  // namespace plat_user

using namespace plat_user;

// ------------------------------------------------------------------ the canvas
static void sonrel_canvas_init(SonrelCanvas* canvas) { canvas->top = nullptr; }

static void sonrel_canvas_class_init(SonrelCanvasClass* klass) {
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), sonrel_canvas_accessible_get_type());
}

static HWND CanvasTop(AtkObject* accessible) {
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
  if (!widget) return nullptr;
  return G_TYPE_CHECK_INSTANCE_CAST(widget, sonrel_canvas_get_type(), SonrelCanvas)->top;
}

static gint CanvasChildCount(AtkObject* accessible) {
  TopState* state = Built(CanvasTop(accessible));
  return state ? (gint)state->parts.size() : 0;
}

static AtkObject* CanvasRefChild(AtkObject* accessible, gint index) {
  TopState* state = Built(CanvasTop(accessible));
  if (!state || index < 0 || index >= (gint)state->parts.size()) return nullptr;
  return ATK_OBJECT(g_object_ref(state->parts[(size_t)index].object));
}

static void CanvasInitialize(AtkObject* accessible, gpointer data) {
  ATK_OBJECT_CLASS(sonrel_canvas_accessible_parent_class)->initialize(accessible, data);
  // A plain holder of the controls, not a picture.
  atk_object_set_role(accessible, ATK_ROLE_FILLER);
}

// The canvas in the same screen pixels as its parts, so that a reader's
// hit test through it finds them on a scaled display too.
static void CanvasExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords) {
  *x = *y = *width = *height = 0;
  GtkWidget* canvas = gtk_accessible_get_widget(GTK_ACCESSIBLE(component));
  if (!canvas) return;
  GdkRectangle rect = {0, 0, gtk_widget_get_allocated_width(canvas), gtk_widget_get_allocated_height(canvas)};
  ToScreen(canvas, atk_object_get_parent(ATK_OBJECT(component)), coords, rect, x, y, width, height);
}

static void CanvasComponentInit(AtkComponentIface* iface) { iface->get_extents = CanvasExtents; }

// The area has the keyboard only while none of its controls has it: one
// focused object, the true one.
static AtkStateSet* CanvasStates(AtkObject* accessible) {
  AtkStateSet* set = ATK_OBJECT_CLASS(sonrel_canvas_accessible_parent_class)->ref_state_set(accessible);
  TopState* state = StateOf(CanvasTop(accessible));
  if (state && AControlHasFocus(state)) atk_state_set_remove_state(set, ATK_STATE_FOCUSED);
  return set;
}

// GTK tells readers of has-focus on the area; with a control inside holding
// the focus, that is the control's (told with GTK's focus event).
static void CanvasNotifyGtk(GObject* widget, GParamSpec* property) {
  HWND top = G_TYPE_CHECK_INSTANCE_CAST(widget, sonrel_canvas_get_type(), SonrelCanvas)->top;
  TopState* state = StateOf(top);
  if (state && g_strcmp0(property->name, "has-focus") == 0 && AControlHasFocus(state)) return;
  GTK_WIDGET_ACCESSIBLE_CLASS(sonrel_canvas_accessible_parent_class)->notify_gtk(widget, property);
}

static void sonrel_canvas_accessible_init(SonrelCanvasAccessible*) {}

static void sonrel_canvas_accessible_class_init(SonrelCanvasAccessibleClass* klass) {
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->initialize = CanvasInitialize;
  atk->get_n_children = CanvasChildCount;
  atk->ref_child = CanvasRefChild;
  atk->ref_state_set = CanvasStates;
  GTK_WIDGET_ACCESSIBLE_CLASS(klass)->notify_gtk = CanvasNotifyGtk;
}

// ------------------------------------------------------------------ parts
static const gchar* PartName(AtkObject* object) {
  SonrelPart* part = PartOf(object);
  g_free(part->name);
  part->name = g_strdup(NameOf(part).c_str());
  return part->name;
}

static AtkStateSet* PartStates(AtkObject* object) { return StatesOf(PartOf(object)); }

static gint PartIndex(AtkObject* object) {
  SonrelPart* part = PartOf(object);
  TopState* state = StateOf(part->top);
  if (!state) return -1;
  if (part->item >= 0) return part->item;
  if (part->item == kNoticeItem) return 0;
  for (size_t i = 0; i < state->parts.size(); ++i)
    if (state->parts[i].object == object) return (gint)i;
  return -1;
}

static gint PartChildCount(AtkObject* object) {
  SonrelPart* part = PartOf(object);
  TopState* state = StateOf(part->top);
  if (!state || part->item >= 0) return 0;
  for (const Part& p : state->parts)
    if (p.object == object) return (gint)p.items.size() + (p.notice ? 1 : 0);
  return 0;
}

static AtkObject* PartRefChild(AtkObject* object, gint index) {
  SonrelPart* part = PartOf(object);
  TopState* state = StateOf(part->top);
  if (!state || part->item >= 0 || index < 0) return nullptr;
  for (const Part& p : state->parts) {
    if (p.object != object) continue;
    if (index < (gint)p.items.size()) return ATK_OBJECT(g_object_ref(p.items[(size_t)index]));
    if (p.notice && index == 0) return ATK_OBJECT(g_object_ref(p.notice));
  }
  return nullptr;
}

static AtkAttributeSet* PartAttributes(AtkObject* object) {
  SonrelPart* part = PartOf(object);
  if (part->control || part->item != -1) return nullptr;
  // The panel changes by itself: readers may say its new text unasked.
  AtkAttribute* live = g_new(AtkAttribute, 1);
  live->name = g_strdup("live");
  live->value = g_strdup("polite");
  return g_slist_append(nullptr, live);
}

// Japanese names in Japanese, so that a reader speaks them with such a voice.
static const gchar* PartLocale(AtkObject* object) {
  SonrelPart* part = PartOf(object);
  if (Japanese(NameOf(part))) return "ja_JP";
  return ATK_OBJECT_CLASS(sonrel_part_parent_class)->get_object_locale(object);
}

static void PartFinalize(GObject* object) {
  g_free(PartOf(object)->name);
  G_OBJECT_CLASS(sonrel_part_parent_class)->finalize(object);
}

static void sonrel_part_init(SonrelPart* part) {
  part->top = nullptr;
  part->control = nullptr;
  part->item = -1;
  part->name = nullptr;
}

static void sonrel_part_class_init(SonrelPartClass* klass) {
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->get_name = PartName;
  atk->ref_state_set = PartStates;
  atk->get_index_in_parent = PartIndex;
  atk->get_n_children = PartChildCount;
  atk->ref_child = PartRefChild;
  atk->get_attributes = PartAttributes;
  atk->get_object_locale = PartLocale;
  G_OBJECT_CLASS(klass)->finalize = PartFinalize;
}

static void sonrel_action_part_init(SonrelActionPart*) {}
static void sonrel_action_part_class_init(SonrelActionPartClass*) {}
static void sonrel_list_part_init(SonrelListPart*) {}
static void sonrel_list_part_class_init(SonrelListPartClass*) {}
static void sonrel_text_part_init(SonrelTextPart*) {}
static void sonrel_text_part_class_init(SonrelTextPartClass*) {}

// ------------------------------------------------------------------ component
static void PartExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords) {
  *x = *y = *width = *height = 0;
  SonrelPart* part = PartOf(component);
  TopState* state = StateOf(part->top);
  GdkRectangle rect;
  if (!state || !ClientRect(part, &rect)) return;
  ToScreen(state->canvas, atk_object_get_parent(ATK_OBJECT(component)), coords, rect, x, y, width, height);
}

static gboolean PartGrabFocus(AtkComponent* component) {
  SonrelPart* part = PartOf(component);
  TopState* state = StateOf(part->top);
  if (!state || !part->control || !InputAllowed(part->control)) return FALSE;
  gtk_widget_grab_focus(state->canvas);
  SetFocusTo(part->control);
  return TRUE;
}

static AtkLayer PartLayer(AtkComponent*) { return ATK_LAYER_WIDGET; }

static void PartComponentInit(AtkComponentIface* iface) {
  iface->get_extents = PartExtents;
  iface->grab_focus = PartGrabFocus;
  iface->get_layer = PartLayer;
}

// ------------------------------------------------------------------ action
static gboolean ActionDo(AtkAction* action, gint index) { return index == 0 && Click(PartOf(action)); }
static gint ActionCount(AtkAction*) { return 1; }
static const gchar* ActionName(AtkAction*, gint index) { return index == 0 ? "click" : nullptr; }
static const gchar* ActionDescription(AtkAction* action, gint index) {
  if (index != 0) return nullptr;
  return PartOf(action)->item >= 0 ? "Selects the item as a click does" : "Presses the button as a click does";
}

static void ActionInit(AtkActionIface* iface) {
  iface->do_action = ActionDo;
  iface->get_n_actions = ActionCount;
  iface->get_name = ActionName;
  iface->get_description = ActionDescription;
}

// ------------------------------------------------------------------ selection
// A single-selection list: selecting an item is clicking it; nothing can
// clear the selection, as no click does.
static int SelectedIndex(AtkSelection* selection) {
  ListBoxView view;
  SonrelPart* part = PartOf(selection);
  if (!part->control || !ListBoxSnapshot(part->control, &view)) return -1;
  return view.selected;
}

static gboolean SelectionAdd(AtkSelection* selection, gint index) {
  SonrelPart* part = PartOf(selection);
  ListBoxView view;
  if (!part->control || !ListBoxSnapshot(part->control, &view) || index < 0 || index >= (gint)view.items.size())
    return FALSE;
  if (!InputAllowed(part->control)) return FALSE;
  DeliverInput(part->control, kListBoxPickMessage, (WPARAM)index, 0, true);
  return TRUE;
}

static gboolean SelectionRefuse(AtkSelection*) { return FALSE; }
static gboolean SelectionRemove(AtkSelection*, gint) { return FALSE; }
static gint SelectionCount(AtkSelection* selection) { return SelectedIndex(selection) >= 0 ? 1 : 0; }
static gboolean SelectionHas(AtkSelection* selection, gint index) { return index >= 0 && SelectedIndex(selection) == index; }

static AtkObject* SelectionRef(AtkSelection* selection, gint index) {
  int selected = SelectedIndex(selection);
  if (index != 0 || selected < 0) return nullptr;
  return atk_object_ref_accessible_child(ATK_OBJECT(selection), selected);
}

static void SelectionInit(AtkSelectionIface* iface) {
  iface->add_selection = SelectionAdd;
  iface->clear_selection = SelectionRefuse;
  iface->ref_selection = SelectionRef;
  iface->get_selection_count = SelectionCount;
  iface->is_child_selected = SelectionHas;
  iface->remove_selection = SelectionRemove;
  iface->select_all_selection = SelectionRefuse;
}

// ------------------------------------------------------------------ text
static gchar* TextSlice(const std::string& text, gint start, gint end) {
  glong length = g_utf8_strlen(text.c_str(), -1);
  if (end < 0 || end > length) end = (gint)length;
  if (start < 0) start = 0;
  if (start > end) start = end;
  const gchar* from = g_utf8_offset_to_pointer(text.c_str(), start);
  const gchar* to = g_utf8_offset_to_pointer(text.c_str(), end);
  return g_strndup(from, (gsize)(to - from));
}

static gchar* TextGet(AtkText* text, gint start, gint end) { return TextSlice(TextOf(text), start, end); }
static gint TextCount(AtkText* text) { return (gint)g_utf8_strlen(TextOf(text).c_str(), -1); }
static gint TextCaret(AtkText*) { return -1; }

static gunichar TextCharacter(AtkText* text, gint offset) {
  std::string all = TextOf(text);
  if (offset < 0 || offset >= (gint)g_utf8_strlen(all.c_str(), -1)) return 0;
  return g_utf8_get_char(g_utf8_offset_to_pointer(all.c_str(), offset));
}

// The character at `offset`, or the line holding it (every other unit is
// read as the line: the panel's lines are short).
static gchar* TextUnit(AtkText* text, bool character, gint offset, gint* start, gint* end) {
  std::string all = TextOf(text);
  gint length = (gint)g_utf8_strlen(all.c_str(), -1);
  if (offset < 0) offset = 0;
  if (offset > length) offset = length;
  if (character) {
    *start = offset;
    *end = offset < length ? offset + 1 : offset;
    return TextSlice(all, *start, *end);
  }
  gint lineStart = 0;
  for (gint i = 0; i < length; ++i) {
    gunichar c = g_utf8_get_char(g_utf8_offset_to_pointer(all.c_str(), i));
    if (c != '\n') continue;
    if (offset <= i) {
      *start = lineStart;
      *end = i + 1;
      return TextSlice(all, *start, *end);
    }
    lineStart = i + 1;
  }
  *start = lineStart;
  *end = length;
  return TextSlice(all, *start, *end);
}

static gchar* TextAt(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
  return TextUnit(text, boundary == ATK_TEXT_BOUNDARY_CHAR, offset, start, end);
}

static gchar* TextStringAt(AtkText* text, gint offset, AtkTextGranularity granularity, gint* start, gint* end) {
  return TextUnit(text, granularity == ATK_TEXT_GRANULARITY_CHAR, offset, start, end);
}

static gint TextSelections(AtkText*) { return 0; }

static void TextRange(AtkText* text, gint start, gint end, AtkCoordType coords, AtkTextRectangle* out) {
  out->x = out->y = out->width = out->height = 0;
  SonrelPart* part = PartOf(text);
  TopState* state = StateOf(part->top);
  GdkRectangle rect;
  if (!state || !CharRect(state, TextOf(text), start, end, &rect)) return;
  ToScreen(state->canvas, atk_object_get_parent(ATK_OBJECT(text)), coords, rect, &out->x, &out->y, &out->width,
           &out->height);
}

static void TextCharacterExtents(AtkText* text, gint offset, gint* x, gint* y, gint* width, gint* height,
                                 AtkCoordType coords) {
  AtkTextRectangle r;
  TextRange(text, offset, offset + 1, coords, &r);
  *x = r.x;
  *y = r.y;
  *width = r.width;
  *height = r.height;
}

static AtkAttributeSet* Language(AtkAttributeSet* set, bool japanese) {
  if (!japanese) return set;
  AtkAttribute* language = g_new(AtkAttribute, 1);
  language->name = g_strdup(atk_text_attribute_get_name(ATK_TEXT_ATTR_LANGUAGE));
  language->value = g_strdup("ja");
  return g_slist_append(set, language);
}

// Runs of one language: the Japanese words apart from the ASCII ones.
static AtkAttributeSet* TextRunAttributes(AtkText* text, gint offset, gint* start, gint* end) {
  std::string all = TextOf(text);
  gint length = (gint)g_utf8_strlen(all.c_str(), -1);
  if (offset < 0 || offset >= length) {
    *start = *end = offset < 0 ? 0 : length;
    return nullptr;
  }
  auto japanese = [&](gint i) { return g_utf8_get_char(g_utf8_offset_to_pointer(all.c_str(), i)) >= 0x80; };
  bool here = japanese(offset);
  *start = offset;
  while (*start > 0 && japanese(*start - 1) == here) --*start;
  *end = offset + 1;
  while (*end < length && japanese(*end) == here) ++*end;
  return Language(nullptr, here);
}

static AtkAttributeSet* TextDefaultAttributes(AtkText*) { return nullptr; }

static void TextInit(AtkTextIface* iface) {
  iface->get_text = TextGet;
  iface->get_character_count = TextCount;
  iface->get_caret_offset = TextCaret;
  iface->get_character_at_offset = TextCharacter;
  iface->get_text_at_offset = TextAt;
  iface->get_string_at_offset = TextStringAt;
  iface->get_n_selections = TextSelections;
  iface->get_character_extents = TextCharacterExtents;
  iface->get_range_extents = TextRange;
  iface->get_run_attributes = TextRunAttributes;
  iface->get_default_attributes = TextDefaultAttributes;
}

namespace plat_user {
// ------------------------------------------------------------------ a late bridge
// GTK's bridge asks the AT-SPI registry to take the program in without
// waiting for the answer. On a busy machine the window can become active
// before the registry has it; a reader then drops the window's activation
// and the focus that follows, and the user hears nothing at start. Once
// the registry lists the program, an active window is announced again:
// a reader that heard it the first time takes it as the window and focus
// it already has.
namespace {

const guint kRegistryPollMs = 100;
const int kRegistryPolls = 300;  // 30 s: a registry that never answers ends the watch
const gint kRegistryCallMs = 1000;

GDBusConnection* g_a11yBus = nullptr;
int g_pollsLeft = 0;

GDBusConnection* AccessibilityBus() {
  const char* address = getenv("AT_SPI_BUS_ADDRESS");
  std::string found = address ? address : "";
  if (found.empty()) {
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!session) return nullptr;
    GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                  "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, kRegistryCallMs, nullptr, nullptr);
    g_object_unref(session);
    if (!reply) return nullptr;
    const gchar* text = nullptr;
    g_variant_get(reply, "(&s)", &text);
    found = text ? text : "";
    g_variant_unref(reply);
  }
  if (found.empty()) return nullptr;
  return g_dbus_connection_new_for_address_sync(
      found.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// Whether the registry's desktop holds an application of this process.
bool Registered(GDBusConnection* bus) {
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                                                "org.a11y.atspi.Accessible", "GetChildren", nullptr,
                                                G_VARIANT_TYPE("(a(so))"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                kRegistryCallMs, nullptr, nullptr);
  if (!reply) return false;
  bool ours = false;
  GVariantIter* children = nullptr;
  g_variant_get(reply, "(a(so))", &children);
  const gchar* name = nullptr;
  const gchar* path = nullptr;
  while (!ours && g_variant_iter_next(children, "(&s&o)", &name, &path)) {
    GVariant* pid = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, kRegistryCallMs, nullptr, nullptr);
    if (!pid) continue;
    guint32 value = 0;
    g_variant_get(pid, "(u)", &value);
    g_variant_unref(pid);
    ours = value == (guint32)getpid();
  }
  g_variant_iter_free(children);
  g_variant_unref(reply);
  return ours;
}

void AnnounceActiveWindows() {
  for (auto& entry : g_tops) {
    TopState* state = entry.second;
    GtkWidget* window = gtk_widget_get_toplevel(state->canvas);
    if (!GTK_IS_WINDOW(window) || !gtk_window_is_active(GTK_WINDOW(window))) continue;
    g_signal_emit_by_name(gtk_widget_get_accessible(window), "activate");
    AtkObject* focus = state->built ? FocusedObject(state) : nullptr;
    atk_object_notify_state_change(focus ? focus : CanvasAccessible(state), ATK_STATE_FOCUSED, TRUE);
  }
}

gboolean OnAnnounceLate(gpointer) {
  AnnounceActiveWindows();
  return G_SOURCE_REMOVE;
}

// Listed, the program is not yet known to a reader that has just learnt
// of it: the window active now, or in the next moment, is announced once
// the reader has had a little while.
const guint kReaderCatchUpMs = 1000;

gboolean OnRegistryPoll(gpointer) {
  if (Registered(g_a11yBus) || --g_pollsLeft <= 0) {
    if (g_pollsLeft > 0) g_timeout_add(kReaderCatchUpMs, OnAnnounceLate, nullptr);
    g_object_unref(g_a11yBus);
    g_a11yBus = nullptr;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

// At the first window: when the registry does not have the program yet,
// watch for it to come.
void WatchTheRegistry() {
  static bool started = false;
  if (started) return;
  started = true;
  // No bridge, or no session to find the accessibility bus on (and none
  // to be launched for this).
  const char* noBridge = getenv("NO_AT_BRIDGE");
  const char* session = getenv("DBUS_SESSION_BUS_ADDRESS");
  if (g_strcmp0(noBridge, "1") == 0 || !session || !session[0]) return;
  GDBusConnection* bus = AccessibilityBus();
  if (!bus) return;
  if (Registered(bus)) {
    g_object_unref(bus);
    return;
  }
  g_a11yBus = bus;
  g_pollsLeft = kRegistryPolls;
  g_timeout_add(kRegistryPollMs, OnRegistryPoll, nullptr);
}

}  // namespace
}  // namespace plat_user

// ------------------------------------------------------------------ the layer's side
namespace plat_user {

GtkWidget* AccessibleCanvasNew(HWND topLevel) {
  SonrelCanvas* canvas = G_TYPE_CHECK_INSTANCE_CAST(g_object_new(sonrel_canvas_get_type(), nullptr),
                                                     sonrel_canvas_get_type(), SonrelCanvas);
  canvas->top = topLevel;
  GtkWidget* widget = GTK_WIDGET(canvas);
  TopState* state = new TopState();
  state->top = topLevel;
  state->canvas = widget;
  g_tops[topLevel] = state;
  g_signal_connect(widget, "destroy", G_CALLBACK(OnCanvasDestroy), (gpointer)topLevel);
  g_signal_connect(widget, "focus-in-event", G_CALLBACK(OnCanvasFocus), (gpointer)topLevel);
  g_signal_connect(widget, "focus-out-event", G_CALLBACK(OnCanvasFocus), (gpointer)topLevel);
  WatchTheRegistry();
  return widget;
}

bool AccessiblePointerPress(HWND control, guint32 serverTime) {
  return !RepeatsTheLastClick(control, true, serverTime);
}

void AccessiblePointerClicked(HWND control, guint32 serverTime) { NoteClick(control, true, serverTime); }

void AccessibleChanged(HWND window) {
  if (g_tops.empty()) return;
  std::shared_ptr<Window> top = TopLevelOf(window);
  TopState* state = top ? StateOf(top->handle) : nullptr;
  // Nobody has read this window yet: there is nothing to tell.
  if (!state || !state->built || state->idle) return;
  state->idle = g_idle_add(OnIdle, state);
}

}  // namespace plat_user
