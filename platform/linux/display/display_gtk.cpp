// The display driver on GTK 3: one fixed-size GtkWindow per shown top-level
// window, showing its pixels; pointer, wheel and keys come back as window
// messages, the close box as SC_CLOSE. Its row is chosen only when GTK
// opens a display; everything here may assume one.
#include <errno.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <string.h>


#include "platform/linux/display/display.h"
#include "platform/linux/plat_text.h"
#include "platform/linux/plat_ui.h"
#include "platform/linux/display/accessible.h"
#include "platform/linux/user/user_internal.h"

namespace plat_display {
namespace {

using namespace plat_user;

#define SC_MINIMIZE_COMMAND 0xF020

struct DisplayWindow {
  GtkWidget* window;
  GtkWidget* area;
  HWND handle;
  double smoothScroll;
};

DisplayWindow* Of(Window& w) { return static_cast<DisplayWindow*>(w.display); }

std::string Title(const Window& w) { return plat_text::Cp932ToUtf8(w.text.data(), w.text.size()); }

// The window that takes a pointer event at a client point of `top`: the one
// holding the capture, else the deepest child under it. The point comes
// back in that window's client coordinates.
HWND PointerTarget(HWND top, int* x, int* y) {
  HWND capture = Capture();
  std::shared_ptr<Window> captured = capture ? Find(capture) : nullptr;
  std::shared_ptr<Window> captureTop = capture ? TopLevelOf(capture) : nullptr;
  if (captured && captureTop && captureTop->handle == top) {
    int dx, dy;
    ClientOffset(*captured, &dx, &dy);
    *x -= dx;
    *y -= dy;
    return capture;
  }
  return WindowAt(top, x, y);
}

gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
  std::shared_ptr<Window> w = Find((HWND)data);
  if (!w || !w->pixels) return TRUE;
  cairo_surface_flush(w->pixels);
  cairo_set_source_surface(cr, w->pixels, 0, 0);
  // On a scaled display (GDK_SCALE=2) each of the window's pixels becomes a
  // block of device pixels, sharp as the programs drew them, not blurred.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  return TRUE;
}

gboolean OnButton(GtkWidget* area, GdkEventButton* event, gpointer data) {
  HWND top = (HWND)data;
  if (event->button != 1) return TRUE;
  if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return TRUE;
  if (event->type == GDK_BUTTON_PRESS) gtk_widget_grab_focus(area);
  int x = (int)event->x, y = (int)event->y;
  HWND target = PointerTarget(top, &x, &y);
  if (!target) return TRUE;
  bool down = event->type == GDK_BUTTON_PRESS;
  // A reader's repeat of the click just made: dropped, press and release.
  static bool droppingRelease = false;
  if (down) droppingRelease = !AccessiblePointerPress(target, event->time);
  if (droppingRelease) {
    if (!down) droppingRelease = false;
    return TRUE;
  }
  DeliverInput(target, down ? WM_LBUTTONDOWN : WM_LBUTTONUP, down ? MK_LBUTTON : 0, PointParam(x, y), true);
  if (!down) AccessiblePointerClicked(target, event->time);
  return TRUE;
}

gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  // Only drags matter to the controls; plain hovering is not reported.
  bool held = (event->state & GDK_BUTTON1_MASK) != 0;
  if (!held && !Capture()) return TRUE;
  int x = (int)event->x, y = (int)event->y;
  HWND target = PointerTarget((HWND)data, &x, &y);
  if (target) DeliverInput(target, WM_MOUSEMOVE, held ? MK_LBUTTON : 0, PointParam(x, y), true);
  return TRUE;
}

gboolean OnScroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
  HWND top = (HWND)data;
  std::shared_ptr<Window> w = Find(top);
  if (!w) return TRUE;
  DisplayWindow* display = Of(*w);
  int notches = 0;
  if (event->direction == GDK_SCROLL_UP) {
    notches = 1;
  } else if (event->direction == GDK_SCROLL_DOWN) {
    notches = -1;
  } else if (event->direction == GDK_SCROLL_SMOOTH && display) {
    display->smoothScroll += event->delta_y;
    while (display->smoothScroll >= 1.0) {
      display->smoothScroll -= 1.0;
      --notches;
    }
    while (display->smoothScroll <= -1.0) {
      display->smoothScroll += 1.0;
      ++notches;
    }
  }
  if (notches == 0) return TRUE;
  int x = (int)event->x, y = (int)event->y;
  int screenX = (int)event->x_root, screenY = (int)event->y_root;
  HWND target = WindowAt(top, &x, &y);
  WPARAM wParam = (WPARAM)((DWORD)(WORD)(short)(notches * WHEEL_DELTA) << 16);
  if (target) DeliverInput(target, WM_MOUSEWHEEL, wParam, PointParam(screenX, screenY), true);
  return TRUE;
}

int VirtualKey(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Up: case GDK_KEY_KP_Up: return VK_UP;
    case GDK_KEY_Down: case GDK_KEY_KP_Down: return VK_DOWN;
    case GDK_KEY_Left: case GDK_KEY_KP_Left: return VK_LEFT;
    case GDK_KEY_Right: case GDK_KEY_KP_Right: return VK_RIGHT;
    case GDK_KEY_Page_Up: case GDK_KEY_KP_Page_Up: return VK_PRIOR;
    case GDK_KEY_Page_Down: case GDK_KEY_KP_Page_Down: return VK_NEXT;
    case GDK_KEY_Home: case GDK_KEY_KP_Home: return VK_HOME;
    case GDK_KEY_End: case GDK_KEY_KP_End: return VK_END;
    case GDK_KEY_Return: case GDK_KEY_KP_Enter: return VK_RETURN;
    case GDK_KEY_space: return VK_SPACE;
    default: return 0;
  }
}

gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  HWND top = (HWND)data;
  int key = VirtualKey(event->keyval);
  if (key == 0) return FALSE;
  HWND target = Focus();
  std::shared_ptr<Window> focusTop = target ? TopLevelOf(target) : nullptr;
  if (!focusTop || focusTop->handle != top) target = top;
  DeliverInput(target, WM_KEYDOWN, (WPARAM)key, 1, true);
  return TRUE;
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  HWND top = (HWND)data;
  // The close box asks the program, which destroys the window itself.
  if (InputAllowed(top)) PostMessageA(top, WM_SYSCOMMAND, SC_CLOSE, 0);
  return TRUE;
}

DisplayWindow* Create(Window& w) {
  DisplayWindow* display = new DisplayWindow();
  display->handle = w.handle;
  display->smoothScroll = 0;
  display->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(display->window);
  gtk_window_set_title(window, Title(w).c_str());
  gtk_window_set_resizable(window, FALSE);
  if (!(w.style & WS_MINIMIZEBOX)) gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
  display->area = AccessibleCanvasNew(w.handle);
  gtk_widget_set_size_request(display->area, w.clientWidth > 0 ? w.clientWidth : 1,
                              w.clientHeight > 0 ? w.clientHeight : 1);
  gtk_widget_set_can_focus(display->area, TRUE);
  gtk_widget_add_events(display->area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                           GDK_POINTER_MOTION_MASK | GDK_SCROLL_MASK |
                                           GDK_SMOOTH_SCROLL_MASK | GDK_KEY_PRESS_MASK);
  gpointer data = (gpointer)w.handle;
  g_signal_connect(display->area, "draw", G_CALLBACK(OnDraw), data);
  g_signal_connect(display->area, "button-press-event", G_CALLBACK(OnButton), data);
  g_signal_connect(display->area, "button-release-event", G_CALLBACK(OnButton), data);
  g_signal_connect(display->area, "motion-notify-event", G_CALLBACK(OnMotion), data);
  g_signal_connect(display->area, "scroll-event", G_CALLBACK(OnScroll), data);
  g_signal_connect(display->window, "key-press-event", G_CALLBACK(OnKey), data);
  g_signal_connect(display->window, "delete-event", G_CALLBACK(OnDelete), data);
  gtk_container_add(GTK_CONTAINER(display->window), display->area);
  // The frame's top-left where the program placed the window.
  gtk_window_set_gravity(window, GDK_GRAVITY_NORTH_WEST);
  gtk_window_move(window, w.x, w.y);
  return display;
}

struct BoxState {
  bool answered;
  bool destroyed;
  int response;
};

void OnBoxResponse(GtkDialog*, gint response, gpointer data) {
  BoxState* state = static_cast<BoxState*>(data);
  state->answered = true;
  state->response = response;
  plat_ui::WakeWindowThread();
}

void OnBoxDestroy(GtkWidget*, gpointer data) {
  BoxState* state = static_cast<BoxState*>(data);
  state->destroyed = true;
  if (!state->answered) {
    state->answered = true;
    state->response = GTK_RESPONSE_DELETE_EVENT;
  }
  plat_ui::WakeWindowThread();
}

struct Repeat {
  std::function<bool()> step;
  bool first;
};

// The system's keyboard-like repeat of held scroll arrows: a pause, then steady steps.
const guint kRepeatDelayMs = 400;
const guint kRepeatRateMs = 50;

gboolean OnRepeat(gpointer data) {
  Repeat* repeat = static_cast<Repeat*>(data);
  if (!repeat->step()) {
    delete repeat;
    return G_SOURCE_REMOVE;
  }
  if (repeat->first) {
    repeat->first = false;
    g_timeout_add(kRepeatRateMs, OnRepeat, repeat);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

gboolean OnTimeout(gpointer data) {
  *static_cast<bool*>(data) = true;
  return G_SOURCE_REMOVE;
}

bool Set(const char* value) { return value && value[0]; }

bool GtkOpen(std::string* problem) {
  const char* x11 = getenv("DISPLAY");
  const char* wayland = getenv("WAYLAND_DISPLAY");
  if (!Set(x11) && !Set(wayland)) {
    *problem = "cannot open display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    return false;
  }
  LoadFontAliases();
    // The windows are pixel buffers painted by the layer; nothing draws
    // with OpenGL. Without this GDK probes GL at start-up, which loads the
    // software rasteriser and its compiler: about 50 MB mapped, 9 MB of it
    // private, and a share of the start-up time. A user's own GDK_GL wins.
    g_setenv("GDK_GL", "disable", FALSE);
    // One name for the program everywhere a desktop matches windows to its
    // launcher: WM_CLASS (both parts) on X11, the app id on Wayland, and the
    // launcher's StartupWMClass. GDK would capitalise the class part.
  if (!g_get_prgname() && program_invocation_short_name[0]) g_set_prgname(program_invocation_short_name);
  if (!gtk_init_check(nullptr, nullptr)) {
    *problem = std::string("cannot open display: ") + (Set(wayland) ? wayland : x11);
    return false;
  }
  const char* name = g_get_prgname();
  if (name && name[0]) gdk_set_program_class(name);
  return true;
}

void GtkShow(Window& w) {
  if (w.parent) return;
  if (!w.display) w.display = Create(w);
  DisplayWindow* display = Of(w);
  gtk_widget_show_all(display->window);
  gtk_window_present(GTK_WINDOW(display->window));
  gtk_widget_grab_focus(display->area);
}

void GtkHide(Window& w) {
  if (!w.display) return;
  gtk_widget_hide(Of(w)->window);
}

void GtkIconify(Window& w) {
  if (!w.display) return;
  gtk_window_iconify(GTK_WINDOW(Of(w)->window));
}

void GtkDestroy(Window& w) {
  if (!w.display) return;
  DisplayWindow* display = Of(w);
  w.display = nullptr;
  gtk_widget_destroy(display->window);
  delete display;
}

void GtkTitle(Window& w) {
  if (!w.display) return;
  gtk_window_set_title(GTK_WINDOW(Of(w)->window), Title(w).c_str());
}

void GtkInvalidate(Window& w, int x, int y, int width, int height) {
  if (!w.display) return;
  gtk_widget_queue_draw_area(Of(w)->area, x, y, width, height);
}

bool GtkScreenSize(int* width, int* height) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return false;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return false;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  if (area.width <= 0 || area.height <= 0) gdk_monitor_get_geometry(monitor, &area);
  if (area.width <= 0 || area.height <= 0) return false;
  *width = area.width;
  *height = area.height;
  return true;
}

void GtkRepeat(const std::function<bool()>& step) {
  Repeat* repeat = new Repeat{step, true};
  g_timeout_add(kRepeatDelayMs, OnRepeat, repeat);
}

void GtkWake() { g_main_context_wakeup(nullptr); }

// One round of the main loop; returns within `timeoutMs` (-1: an event or a
// wake, which the queue sends on every arrival).
void GtkAwait(int timeoutMs, uint64_t) {
  bool fired = false;
  guint timer = 0;
  if (timeoutMs >= 0) timer = g_timeout_add((guint)timeoutMs, OnTimeout, &fired);
  g_main_context_iteration(nullptr, TRUE);
  if (timer && !fired) g_source_remove(timer);
}

void GtkDrain() {
  for (int i = 0; i < 64 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
}

// Readers name the box by its caption (GTK names it by its kind: "Error")
// and speak its text in its language: beyond ASCII the programs' texts are
// code page 932's, Japanese.
void ReadableMessageBox(GtkWidget* dialog, const std::string& text, const std::string& caption) {
  atk_object_set_name(gtk_widget_get_accessible(dialog), caption.c_str());
  bool japanese = false;
  for (unsigned char c : text) japanese = japanese || c >= 0x80;
  if (!japanese) return;
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  GList* children = gtk_container_get_children(GTK_CONTAINER(area));
  for (GList* child = children; child; child = child->next) {
    if (!GTK_IS_LABEL(child->data)) continue;
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_language_new(pango_language_from_string("ja")));
    gtk_label_set_attributes(GTK_LABEL(child->data), attributes);
    pango_attr_list_unref(attributes);
  }
  g_list_free(children);
}

// A test's queued answer answers the box without a user, as headless.
int GtkMessageBox(HWND owner, const plat_records::MessageBoxRecord& box, const std::function<void()>& interlude) {
  int answer = 0;
  if (TakeMessageBoxAnswer(&answer)) return AnswerWithoutUser(owner, box, interlude, answer);
  // A user answers; the interlude runs first, as it would while the box is up.
  if (interlude) plat_ui::RunModalInterlude(owner, interlude);
  std::string text = plat_text::Cp932ToUtf8(box.text.c_str());
  std::string caption = plat_text::Cp932ToUtf8(box.caption.c_str());
  UINT type = box.type;
  GtkWindow* parent = (GtkWindow*)plat_ui::DisplayToplevel(owner);
  GtkMessageType kind = GTK_MESSAGE_OTHER;
  switch (type & 0xF0) {
    case MB_ICONERROR: kind = GTK_MESSAGE_ERROR; break;
    case MB_ICONQUESTION: kind = GTK_MESSAGE_QUESTION; break;
    case MB_ICONWARNING: kind = GTK_MESSAGE_WARNING; break;
    case MB_ICONINFORMATION: kind = GTK_MESSAGE_INFO; break;
    default: break;
  }
  UINT buttons = type & 0x0F;
  GtkButtonsType preset = GTK_BUTTONS_OK;
  if (buttons == MB_OKCANCEL) preset = GTK_BUTTONS_OK_CANCEL;
  if (buttons == MB_YESNO) preset = GTK_BUTTONS_YES_NO;
  GtkWidget* dialog = gtk_message_dialog_new(parent, (GtkDialogFlags)(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             kind, preset, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  ReadableMessageBox(dialog, text, caption);
  BoxState state = {false, false, 0};
  gulong responseId = g_signal_connect(dialog, "response", G_CALLBACK(OnBoxResponse), &state);
  gulong destroyId = g_signal_connect(dialog, "destroy", G_CALLBACK(OnBoxDestroy), &state);
  gtk_widget_show(dialog);
  plat_ui::RunModalLoop(owner, [&]() { return state.answered; });
  if (!state.destroyed) {
    g_signal_handler_disconnect(dialog, responseId);
    g_signal_handler_disconnect(dialog, destroyId);
    gtk_widget_destroy(dialog);
  }
  switch (state.response) {
    case GTK_RESPONSE_OK: return IDOK;
    case GTK_RESPONSE_CANCEL: return IDCANCEL;
    case GTK_RESPONSE_YES: return IDYES;
    case GTK_RESPONSE_NO: return IDNO;
    default:
      // Closed without a choice: what Escape gives on the system's box.
      if (buttons == MB_OKCANCEL) return IDCANCEL;
      if (buttons == MB_YESNO) return IDNO;
      return IDOK;
  }
}

bool GtkDialog(const std::function<bool()>& user, const std::function<bool()>& answerWaiting,
               const std::function<bool()>& scripted) {
  return answerWaiting() ? scripted() : user();
}

void* GtkToplevel(Window& w) { return w.display ? Of(w)->window : nullptr; }

}  // namespace

extern const Display kGtkDisplay = {
    GtkOpen,
    true,  // shows
    GtkShow,
    GtkHide,
    GtkIconify,
    GtkDestroy,
    GtkTitle,
    GtkInvalidate,
    GtkScreenSize,
    GtkRepeat,
    GtkWake,
    GtkAwait,
    GtkDrain,
    GtkMessageBox,
    GtkDialog,
    GtkToplevel,
};

}  // namespace plat_display
