// What the parts of the layer's user side share with each other: the window
// model (user), drawing (gdi), the display (display/, GTK or headless) and
// the common dialogs. Not seen by the programs.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>

#include "platform/linux/win32/base.h"

namespace plat_ui {

// Chooses the display row, once: GTK when a display opens, headless with
// SONREL_HEADLESS=1 or when none opens. False, with why in `problem`
// ("cannot open display: ..."), when a display was wanted and none opened:
// the process entry reports it rather than run unseen.
bool StartDisplay(std::string* problem);

// Whether the row chosen shows windows on a screen (GTK initialised); false
// headless. For tests that need a screen; the layer itself never asks.
bool DisplayActive();

// Runs a dialog of the layer as the display row has it: `user` puts it
// before a user on a screen, unless `answerWaiting` says a test answer
// waits; otherwise, and always headless, `scripted` answers it. Returns what
// the one that ran returns.
bool RunDialog(const std::function<bool()>& user, const std::function<bool()>& answerWaiting,
               const std::function<bool()>& scripted);

// Runs a nested modal loop on the window thread, as the system's modal
// dialogs do: the thread's posted and sent messages keep being dispatched to
// every window (the owner included) and display events keep flowing, until
// `finished()` returns true. The owner's input is disabled meanwhile.
void RunModalLoop(HWND owner, const std::function<bool()>& finished);

// Takes the interlude that a test set for the next modal dialog or message
// box (testhooks::SetModalInterlude); empty when none is set. The dialog
// calls it inside its modal loop before it is answered.
std::function<void()> TakeModalInterlude();

// The modal loop of a box or dialog answered without a user: runs
// `interlude` (may be empty) inside it, then dispatches whatever is left
// queued, and returns. The message box and the file dialogs share it.
void RunModalInterlude(HWND owner, const std::function<void()>& interlude);

// Runs `task` once, the first time a thread waits for messages with none
// queued (the program's window is up and painted by then): work a program
// will want soon, started off its start-up path. `task` must be quick (start
// a thread). Safe from static initialisers.
void WhenFirstIdle(void (*task)());

// Wakes the window thread's waits (WaitMessage, a modal loop). Safe from any
// thread; PostMessageA calls it.
void WakeWindowThread();

// The GTK toplevel (a GtkWindow*) that shows `window`, or nullptr headless.
// Dialogs use it as their transient parent.
void* DisplayToplevel(HWND window);

// The pixels of a top-level window's client area: 0x00RRGGBB per pixel in
// row-major order (cairo's CAIRO_FORMAT_RGB24), `stride` bytes a row.
struct PixelBuffer {
  uint32_t* pixels;
  int width;
  int height;
  int stride;
};
bool WindowPixels(HWND topLevel, PixelBuffer* out);

// Tells the display driver that part of a top-level window's pixels changed,
// so that the screen shows it.
void PixelsChanged(HWND topLevel, int x, int y, int width, int height);

}  // namespace plat_ui
