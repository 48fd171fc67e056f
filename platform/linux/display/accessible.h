// The accessibility side of the display: what screen readers see of a
// top-level window through GTK's ATK, read from the window model.
#pragma once

#include <gtk/gtk.h>

#include "platform/linux/win32/user.h"

namespace plat_user {

// The drawing area that shows a top-level's pixels. Its accessible holds one
// child per control (BUTTON: push button; LISTBOX: list of list items) and,
// once the window has drawn text of its own with TextOutA, a label that
// reads it.
GtkWidget* AccessibleCanvasNew(HWND topLevel);

// One press of a reader's click key can reach a control up to three times:
// Orca clicks with the pointer, and when its own look at the pointer comes
// before the server moved it, clicks again at the object and then through
// the control's action. The pointer's clicks ask here before they are
// delivered: false for a press that repeats the click just made (its
// release is dropped with it).
bool AccessiblePointerPress(HWND control, guint32 serverTime);
void AccessiblePointerClicked(HWND control, guint32 serverTime);

}  // namespace plat_user
