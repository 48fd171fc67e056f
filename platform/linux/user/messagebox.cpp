// MessageBoxA: modal, owned by its window, recorded, and put to whoever
// answers it on the display row: a user on a display, the queued answers
// of the tests (or its default) without one.
#include <deque>
#include <mutex>

#include "platform/linux/display/display.h"
#include "platform/linux/plat_faults.h"
#include "platform/linux/plat_ui.h"
#include "platform/linux/user/user_internal.h"

namespace {

std::mutex g_boxMutex;
std::deque<int> g_answers;
std::vector<plat_records::MessageBoxRecord> g_shown;
std::function<void()> g_interlude;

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

bool TakeMessageBoxAnswer(int* answer) {
  std::lock_guard<std::mutex> lock(g_boxMutex);
  if (g_answers.empty()) return false;
  *answer = g_answers.front();
  g_answers.pop_front();
  return true;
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
  return plat_display::Chosen().messageBox(owner, record, pending);
}

}  // extern "C"
