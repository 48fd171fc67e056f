// MessageBoxA: modal, owned by its window. Shown as a GTK message dialog
// with a display; without one (or with a test answer queued) it is answered
// from the queued answers, after its modal interlude, and recorded.
#include <stdio.h>

#include <deque>
#include <mutex>

#include "platform/linux/plat_faults.h"
#include "platform/linux/plat_text.h"
#include "platform/linux/plat_ui.h"
#include "platform/linux/user/user_internal.h"

namespace {

std::mutex g_boxMutex;
std::deque<int> g_answers;
std::vector<plat_records::MessageBoxRecord> g_shown;
std::function<void()> g_interlude;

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

bool TakeAnswer(int* answer) {
  std::lock_guard<std::mutex> lock(g_boxMutex);
  if (g_answers.empty()) return false;
  *answer = g_answers.front();
  g_answers.pop_front();
  return true;
}

}  // namespace

namespace plat_ui {

void RunModalInterlude(HWND owner, const std::function<void()>& interlude) {
  // First round: the interlude runs with the box or dialog up; later rounds
  // let the modal loop dispatch what it posted before the answer. The count
  // only guards against a window that keeps re-posting forever.
  int round = 0;
  RunModalLoop(owner, [&]() {
    if (round++ == 0) {
      if (interlude) interlude();
      WakeWindowThread();
      return false;
    }
    MSG next;
    return round > 10000 || !PeekMessageA(&next, nullptr, 0, 0, PM_NOREMOVE);
  });
}

std::function<void()> TakeModalInterlude() {
  std::lock_guard<std::mutex> lock(g_boxMutex);
  std::function<void()> taken = g_interlude;
  g_interlude = nullptr;
  return taken;
}

}  // namespace plat_ui

namespace plat_user {

void ResetMessageBoxes() {
  std::lock_guard<std::mutex> lock(g_boxMutex);
  g_answers.clear();
  g_shown.clear();
  g_interlude = nullptr;
}

void SetModalInterlude(const std::function<void()>& next) {
  std::lock_guard<std::mutex> lock(g_boxMutex);
  g_interlude = next;
}

void QueueMessageBoxAnswer(int answer) {
  std::lock_guard<std::mutex> lock(g_boxMutex);
  g_answers.push_back(answer);
}

std::vector<plat_records::MessageBoxRecord> MessageBoxesShown() {
  std::lock_guard<std::mutex> lock(g_boxMutex);
  return g_shown;
}

}  // namespace plat_user

extern "C" {

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  if (owner && !IsWindow(owner)) owner = nullptr;
  plat_records::MessageBoxRecord record;
  record.owner = owner;
  record.text = text ? text : "";
  // The system's default caption when none is given.
  record.caption = caption ? caption : "Error";
  record.type = type;
  if (plat_faults::Recording()) {  // a program keeps no record
    std::lock_guard<std::mutex> lock(g_boxMutex);
    g_shown.push_back(record);
  }
  std::function<void()> pending = plat_ui::TakeModalInterlude();
  int answer = 0;
  if (plat_ui::DisplayActive() && !TakeAnswer(&answer)) {
    // A user answers; the interlude runs first, as it would while the box is up.
    if (pending) plat_ui::RunModalInterlude(owner, pending);
    return plat_user::DisplayMessageBox(owner, plat_text::Cp932ToUtf8(record.text.c_str()),
                                        plat_text::Cp932ToUtf8(record.caption.c_str()), type);
  }
  plat_ui::RunModalInterlude(owner, pending);
  if (answer == 0 && !TakeAnswer(&answer)) answer = DefaultAnswer(type);
  fprintf(stderr, "sonrel: message box \"%s\": %s (answered %d)\n",
          plat_text::Cp932ToUtf8(record.caption.c_str()).c_str(),
          plat_text::Cp932ToUtf8(record.text.c_str()).c_str(), answer);
  return answer;
}

}  // extern "C"
