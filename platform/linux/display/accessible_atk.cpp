// What screen readers see of the layer's windows, through GTK's ATK (and the
// AT-SPI bridge GTK loads): the drawing area of each top-level holds one
// accessible per control (accessible_atk_parts.cpp), read from the window
// model when asked (reader_model.h). Changes in the model come in through
// AccessibleChanged; the next idle moment tells readers the difference
// (accessible_atk_events.cpp).
#include "platform/linux/display/accessible.h"

#include <gtk/gtk-a11y.h>

#include <map>

#include "platform/linux/display/accessible_atk.h"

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

G_DEFINE_TYPE(SonrelCanvas, sonrel_canvas, GTK_TYPE_DRAWING_AREA)
static void CanvasComponentInit(AtkComponentIface* iface);
G_DEFINE_TYPE_WITH_CODE(SonrelCanvasAccessible, sonrel_canvas_accessible, GTK_TYPE_WIDGET_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, CanvasComponentInit))

namespace plat_user {
namespace atk {
namespace {

std::map<HWND, TopState*> g_tops;

}  // namespace

TopState* StateOf(HWND top) {
  auto found = g_tops.find(top);
  return found == g_tops.end() ? nullptr : found->second;
}

reader::Screen ScreenOf(TopState* state) {
  reader::Screen screen;
  if (!state) return screen;
  screen.known = true;
  screen.mapped = gtk_widget_get_mapped(state->canvas);
  screen.keyboard = gtk_widget_has_focus(state->canvas);
  screen.noticeShowing = state->noticeShowing;
  return screen;
}

TopState* Built(HWND top) {
  TopState* state = StateOf(top);
  if (state && !state->built) Sync(state, true);
  return state;
}

namespace {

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

}  // namespace

// A rectangle of the canvas (logical pixels, its own coordinates) on the
// screen as readers take it: in the screen's pixels, so that on a scaled
// display (GDK_SCALE=2) it covers what the control covers there, or
// relative to the top-level window's (or the parent's) top-left.
void ToScreen(GtkWidget* canvas, AtkObject* parent, AtkCoordType coords, const reader::Rect& rect, gint* x, gint* y,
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

namespace {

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
  HWND focus = reader::LayerFocus();
  if (!focus) return false;
  for (const Part& p : state->parts)
    if (p.control && p.control == focus) return true;
  return false;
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
    const unsigned focusBit = reader::kFocused;
    for (Part& p : state->parts) {
      reader::Told now = reader::Read(RefOf(PartOf(p.object)), ScreenOf(state));
      p.told.states = (p.told.states & ~focusBit) | (now.states & focusBit);
      p.told.focusedItem = now.focusedItem;
    }
  }
  Sync(state, false);
  gtk_widget_queue_draw(widget);
  return TRUE;
}

AtkObject* CanvasAccessible(TopState* state) { return gtk_widget_get_accessible(state->canvas); }

// The registry has the program now: an active window is announced again.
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

void OnModelChanged(HWND window) {
  if (g_tops.empty()) return;
  TopState* state = StateOf(reader::TopLevel(window));
  // Nobody has read this window yet: there is nothing to tell.
  if (!state || !state->built || state->idle) return;
  state->idle = g_idle_add(OnIdle, state);
}

}  // namespace
}  // namespace atk
}  // namespace plat_user

using namespace plat_user;
using namespace plat_user::atk;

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
  reader::Rect rect = {0, 0, gtk_widget_get_allocated_width(canvas), gtk_widget_get_allocated_height(canvas)};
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
  reader::SetChangeListener(OnModelChanged);
  reader::WatchTheRegistry(AnnounceActiveWindows);
  return widget;
}

bool AccessiblePointerPress(HWND control, guint32 serverTime) {
  return !reader::RepeatsTheLastClick(control, true, serverTime);
}

void AccessiblePointerClicked(HWND control, guint32 serverTime) { reader::NoteClick(control, true, serverTime); }

}  // namespace plat_user
