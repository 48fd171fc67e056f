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

}  // namespace plat_user
