// What the ATK files share: the accessible object types, and what each
// top-level's drawing area holds for readers (its parts, what they were
// last told). The reading itself is reader_model.h's.
#pragma once

#include <atk/atk.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/linux/user/reader_model.h"

// One control, one list item, the window's drawn texts or their notice
// (reader::PartRef says which).
struct SonrelPart {
  AtkObject parent;
  HWND top;
  HWND control;
  int item;
  gchar* name;  // the last name handed out, kept until the next
};

// The part types: a plain part (the notice), buttons and list items (one
// action), lists (selection), the drawn texts (text).
GType sonrel_part_get_type();
GType sonrel_action_part_get_type();
GType sonrel_list_part_get_type();
GType sonrel_text_part_get_type();

namespace plat_user {
namespace atk {

struct Part {
  HWND control;  // null: the drawn texts
  AtkObject* object;
  reader::Told told;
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

TopState* StateOf(HWND top);
reader::Screen ScreenOf(TopState* state);
// Brings the parts in line with the model; `quiet` (the first time) sends
// no events, as nobody has been told anything yet.
void Sync(TopState* state, bool quiet);
// The object that has the keyboard inside the area (null: the area
// itself), and naming it to GTK as the area's focus object.
AtkObject* FocusedObject(TopState* state);
void NameTheFocusObject(TopState* state);
// The state, its parts made the first time a reader asks.
TopState* Built(HWND top);

SonrelPart* PartOf(gpointer object);
reader::PartRef RefOf(const SonrelPart* part);
AtkObject* NewPart(GType type, HWND top, HWND control, int item, AtkRole role, AtkObject* parent);
// A part whose thing went: defunct for readers, and let go.
void Retire(AtkObject* object);
AtkStateSet* StateSetOf(unsigned states);
extern const AtkStateType kTrackedAtkStates[reader::kTrackedStateCount];

// A rectangle of the canvas (logical pixels, its own coordinates) on the
// screen as readers take it.
void ToScreen(GtkWidget* canvas, AtkObject* parent, AtkCoordType coords, const reader::Rect& rect, gint* x, gint* y,
              gint* width, gint* height);

}  // namespace atk
}  // namespace plat_user
