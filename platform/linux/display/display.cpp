// The display rows and the choice between them, made once, at the first
// call that needs a display; and the user side's display entries (plat_ui.h)
// on the row chosen.
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>

#include "platform/linux/display/display.h"
#include "platform/linux/plat_ui.h"

namespace plat_display {
namespace {

// Headless until the choice, so that a wake from another thread before it
// finds a row that does nothing.
std::atomic<const Display*> g_row{&kHeadlessDisplay};
std::once_flag g_choice;
std::string g_problem;

void Choose() {
  const char* headless = getenv("SONREL_HEADLESS");
  if (headless && strcmp(headless, "1") == 0) return;
  if (kGtkDisplay.open(&g_problem)) g_row.store(&kGtkDisplay);
}

}  // namespace

const Display& Chosen() {
  std::call_once(g_choice, Choose);
  return *g_row.load();
}

const Display& Current() { return *g_row.load(); }

const std::string& OpenProblem() {
  Chosen();
  return g_problem;
}

}  // namespace plat_display

namespace plat_ui {

bool DisplayActive() { return plat_display::Chosen().shows; }

bool StartDisplay(std::string* problem) {
  *problem = plat_display::OpenProblem();
  return problem->empty();
}

bool RunDialog(const std::function<bool()>& user, const std::function<bool()>& answerWaiting,
               const std::function<bool()>& scripted) {
  return plat_display::Chosen().dialog(user, answerWaiting, scripted);
}

void* DisplayToplevel(HWND window) {
  std::shared_ptr<plat_user::Window> top = plat_user::TopLevelOf(window);
  if (!top) return nullptr;
  return plat_display::Current().toplevel(*top);
}

void PixelsChanged(HWND topLevel, int x, int y, int width, int height) {
  std::shared_ptr<plat_user::Window> top = plat_user::Find(topLevel);
  if (top) plat_display::Current().invalidate(*top, x, y, width, height);
}

}  // namespace plat_ui
