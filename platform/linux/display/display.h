// platform/linux/display: the display drivers behind one table, a file each (GTK, headless), and the ATK objects beside the GTK one.
// May include: platform/linux/plat_*.h, platform/linux/win32/*.h, platform/linux/user/user_internal.h, platform/linux/user/reader_model.h, GTK, ATK, cairo, pango, the C and C++ standard libraries.
//
// The window model (user/) shows its windows and waits for events through
// the row chosen once, at the first call that needs a display: the GTK
// driver when a display opens, the headless driver otherwise. Whatever
// differs without a display lives in the headless row; the window model
// never asks which row it has. The drivers call back into the window model
// (user_internal.h) with the input they receive.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>

#include "platform/linux/plat_records.h"
#include "platform/linux/user/user_internal.h"

namespace plat_display {

struct Display {
  // Opens the display, once, at the choice (window thread); false with
  // why not in `problem` when it cannot.
  bool (*open)(std::string* problem);
  // Whether the row puts windows on a screen.
  bool shows;
  // A top-level window's life on the display.
  void (*show)(plat_user::Window& topLevel);
  void (*hide)(plat_user::Window& topLevel);
  void (*iconify)(plat_user::Window& topLevel);
  void (*destroy)(plat_user::Window& topLevel);
  void (*title)(plat_user::Window& topLevel);
  void (*invalidate)(plat_user::Window& topLevel, int x, int y, int width, int height);
  // The work area of the primary monitor; false when there is none.
  bool (*screenSize)(int* width, int* height);
  // Calls `step` after a first delay and then repeatedly, as held scroll
  // arrows repeat, until it returns false.
  void (*repeat)(const std::function<bool()>& step);
  // Wakes a wait below (safe from any thread).
  void (*wake)();
  // Waits up to `timeoutMs` (-1: no bound) for display events or for
  // activity on the window thread's queue after `wakeBase`; one round.
  void (*await)(int timeoutMs, uint64_t wakeBase);
  // Handles display events that are already waiting, without blocking.
  void (*drain)();
  // A message box put to whoever answers it; `interlude` runs while it is up.
  int (*messageBox)(HWND owner, const plat_records::MessageBoxRecord& box, const std::function<void()>& interlude);
  // A dialog of the layer: put to a user by `user`, or answered by
  // `scripted` (which a test may have given an answer, `answerWaiting`).
  bool (*dialog)(const std::function<bool()>& user, const std::function<bool()>& answerWaiting,
                 const std::function<bool()>& scripted);
  // The toolkit's toplevel that shows a top-level window, or null.
  void* (*toplevel)(plat_user::Window& topLevel);
};

// The rows, one file each.
extern const Display kGtkDisplay;       // display_gtk.cpp
extern const Display kHeadlessDisplay;  // display_headless.cpp

// The row, chosen at the first call (window thread): SONREL_HEADLESS=1
// chooses the headless row, else the GTK row when it opens, else headless.
const Display& Chosen();
// The row chosen so far, headless before the choice: for calls that must not
// make it (wakes from any thread, windows changed or torn down before any
// was shown).
const Display& Current();
// Why the display that was wanted did not open; empty when it opened or
// headless was asked for.
const std::string& OpenProblem();

// A message box answered without a user: its interlude, then `answer` (0:
// the next queued answer, else its default button), reported on stderr.
int AnswerWithoutUser(HWND owner, const plat_records::MessageBoxRecord& box, const std::function<void()>& interlude,
                      int answer);

}  // namespace plat_display
