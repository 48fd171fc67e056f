// The headless row: no screen and no main loop. Windows live only in the
// window model (their pixels still drawn), waits block on the window
// thread's queue alone, and message boxes and dialogs are answered by what
// the tests queued, else by their default, with no user asked.
#include <stdio.h>

#include "platform/linux/display/display.h"
#include "platform/linux/plat_text.h"
#include "platform/linux/plat_ui.h"

namespace plat_display {
namespace {

#define MB_TYPE_MASK 0x0000000Fu
#define MB_ABORTRETRYIGNORE_TYPE 0x2u
#define MB_YESNOCANCEL_TYPE 0x3u
#define MB_RETRYCANCEL_TYPE 0x5u

// What a box answers when nobody chose: its default (first) button.
int DefaultAnswer(UINT type) {
  switch (type & MB_TYPE_MASK) {
    case MB_YESNO:
    case MB_YESNOCANCEL_TYPE:
      return IDYES;
    case MB_ABORTRETRYIGNORE_TYPE:
      return 3;  // IDABORT
    case MB_RETRYCANCEL_TYPE:
      return 4;  // IDRETRY
    default:
      return IDOK;
  }
}

bool HeadlessOpen(std::string*) { return true; }
void NoWindow(plat_user::Window&) {}
void NoArea(plat_user::Window&, int, int, int, int) {}
bool NoScreen(int*, int*) { return false; }
// Held scroll arrows do not repeat: nobody holds them.
void NoRepeat(const std::function<bool()>&) {}
void NoEvents() {}
void* NoToplevel(plat_user::Window&) { return nullptr; }

void AwaitQueue(int timeoutMs, uint64_t wakeBase) { plat_user::BlockOnQueue(timeoutMs, wakeBase); }

int HeadlessMessageBox(HWND owner, const plat_records::MessageBoxRecord& box, const std::function<void()>& interlude) {
  return AnswerWithoutUser(owner, box, interlude, 0);
}

bool HeadlessDialog(const std::function<bool()>&, const std::function<bool()>&, const std::function<bool()>& scripted) {
  return scripted();
}

}  // namespace

int AnswerWithoutUser(HWND owner, const plat_records::MessageBoxRecord& box, const std::function<void()>& interlude,
                      int answer) {
  plat_ui::RunModalInterlude(owner, interlude);
  if (answer == 0 && !plat_user::TakeMessageBoxAnswer(&answer)) answer = DefaultAnswer(box.type);
  fprintf(stderr, "sonrel: message box \"%s\": %s (answered %d)\n", plat_text::Cp932ToUtf8(box.caption.c_str()).c_str(),
          plat_text::Cp932ToUtf8(box.text.c_str()).c_str(), answer);
  return answer;
}

extern const Display kHeadlessDisplay = {
    HeadlessOpen,
    false,  // shows
    NoWindow,  // show
    NoWindow,  // hide
    NoWindow,  // iconify
    NoWindow,  // destroy
    NoWindow,  // title
    NoArea,
    NoScreen,
    NoRepeat,
    NoEvents,  // wake: the queue's own condition wakes AwaitQueue
    AwaitQueue,
    NoEvents,  // drain
    HeadlessMessageBox,
    HeadlessDialog,
    NoToplevel,
};

}  // namespace plat_display
