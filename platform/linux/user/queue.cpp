// The window thread's message queue: posted and sent messages, the quit
// flag, synthesised paints, waits that interleave with the display's events,
// and the nested modal loop of dialogs and message boxes.
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/linux/display/display.h"
#include "platform/linux/plat_ui.h"
#include "platform/linux/user/user_internal.h"

namespace plat_user {
namespace {

// As the system, a thread's queue holds at most this many posted messages;
// a post beyond it fails instead of growing without bound.
const size_t kPostedLimit = 10000;

// A request from a sender on another thread. Sender and window thread each hold it through a
// shared_ptr, so a sender that gives up may return while the procedure is still running. Once it
// is queued, result and done are read and written only under g_queueMutex.
struct SentMessage {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result;
  bool done;
};

std::mutex g_queueMutex;
std::condition_variable g_queueChanged;
std::deque<MSG> g_posted;
std::deque<std::shared_ptr<SentMessage>> g_sent;
bool g_quitPending = false;
int g_quitCode = 0;
uint64_t g_arrivals = 1;  // bumped by every post, send, invalidation and quit
uint64_t g_seen = 0;      // arrivals as of the last look into the queue
// Unlike arrivals, a wake is not used up by looking into the queue: each waiter compares the count
// with the one it read earlier.
uint64_t g_wakes = 0;

DWORD MessageTime() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The cast keeps the low 32 bits, so the time wraps about every 49.7 days; compare two times by
  // unsigned subtraction.
  return (DWORD)(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

bool IsSelfOrDescendant(HWND window, HWND filter) {
  while (window) {
    if (window == filter) return true;
    std::shared_ptr<Window> w = Find(window);
    if (!w) return false;
    window = w->parent;
  }
  return false;
}

bool MatchesFilter(const MSG& msg, HWND filter, UINT filterMin, UINT filterMax) {
  // A range of 0 to 0 means no range at all, not message 0 alone.
  if (filterMin != 0 || filterMax != 0) {
    if (msg.message < filterMin || msg.message > filterMax) return false;
  }
  if (!filter) return true;
  // The filter value -1 picks the messages posted without a window.
  if (filter == (HWND)(intptr_t)-1) return msg.hwnd == nullptr;
  return IsSelfOrDescendant(msg.hwnd, filter);
}

// Runs requests until none is left, including those that arrive meanwhile. The procedure is called
// with g_queueMutex released, since it may post or send and the mutex is not recursive. A window
// that is gone yields 0, but the request is still marked done so that its sender stops waiting.
void DeliverSent() {
  for (;;) {
    std::shared_ptr<SentMessage> next;
    {
      std::lock_guard<std::mutex> lock(g_queueMutex);
      if (g_sent.empty()) return;
      next = g_sent.front();
      g_sent.pop_front();
    }
    LRESULT result = 0;
    std::shared_ptr<Window> window = Find(next->window);
    if (window) result = window->windowClass->procedure(next->window, next->message, next->wParam, next->lParam);
    {
      std::lock_guard<std::mutex> lock(g_queueMutex);
      next->result = result;
      next->done = true;
    }
    g_queueChanged.notify_all();
  }
}

// The first window, parents before their children, that has something to
// paint and matches the filter.
HWND PaintCandidate(HWND filter) {
  if (filter == (HWND)(intptr_t)-1) return nullptr;
  std::vector<std::shared_ptr<Window>> all = AllWindows();
  std::vector<std::shared_ptr<Window>> order;
  order.reserve(all.size());
  // Pre-order over the tree: top-levels in creation order, then children.
  std::function<void(const std::shared_ptr<Window>&)> visit = [&](const std::shared_ptr<Window>& w) {
    order.push_back(w);
    for (HWND child : w->children) {
      std::shared_ptr<Window> c = Find(child);
      if (c) visit(c);
    }
  };
  for (auto& w : all)
    if (!w->parent) visit(w);
  for (auto& w : order) {
    if (w->destroying || !w->update || cairo_region_is_empty(w->update)) continue;
    if (!IsShown(*w)) continue;
    if (filter && !IsSelfOrDescendant(w->handle, filter)) continue;
    return w->handle;
  }
  return nullptr;
}

// Looks in a fixed order: sent messages are run, then a posted message, the quit and last a paint
// may be returned. After a post and PostQuitMessage(3), an unfiltered caller gets the post first,
// then WM_QUIT with wParam 3. The window filter does not hold back a quit; only the message range
// and takeQuit do.
bool PeekInternal(MSG* out, HWND filter, UINT filterMin, UINT filterMax, bool remove, bool takeQuit) {
  DeliverSent();
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    // Marked under the same lock as the scan, so a later post makes the counts differ and ends the
    // next wait at once. Messages the filter passes over count as seen too, otherwise a filtered
    // wait would spin on them.
    g_seen = g_arrivals;
    for (auto it = g_posted.begin(); it != g_posted.end();) {
      if (it->hwnd && !IsLive(it->hwnd)) {
        it = g_posted.erase(it);  // its window is gone
        continue;
      }
      if (MatchesFilter(*it, filter, filterMin, filterMax)) {
        *out = *it;
        if (remove) g_posted.erase(it);
        return true;
      }
      ++it;
    }
    if (g_quitPending && takeQuit &&
        ((filterMin == 0 && filterMax == 0) || (WM_QUIT >= filterMin && WM_QUIT <= filterMax))) {
      out->hwnd = nullptr;
      out->message = WM_QUIT;
      out->wParam = (WPARAM)(intptr_t)g_quitCode;
      out->lParam = 0;
      out->time = MessageTime();
      out->pt.x = out->pt.y = 0;
      if (remove) g_quitPending = false;
      return true;
    }
  }
  if ((filterMin == 0 && filterMax == 0) || (WM_PAINT >= filterMin && WM_PAINT <= filterMax)) {
    HWND paint = PaintCandidate(filter);
    if (paint) {
      // A paint stays pending until the window validates it.
      out->hwnd = paint;
      out->message = WM_PAINT;
      out->wParam = 0;
      out->lParam = 0;
      out->time = MessageTime();
      out->pt.x = out->pt.y = 0;
      return true;
    }
  }
  return false;
}

unsigned long CurrentThread() { return (unsigned long)pthread_self(); }

bool QuitPending() {
  std::lock_guard<std::mutex> lock(g_queueMutex);
  return g_quitPending;
}

}  // namespace

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void NoteArrival() {
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    ++g_arrivals;
  }
  g_queueChanged.notify_all();
}

uint64_t WakeCount() {
  std::lock_guard<std::mutex> lock(g_queueMutex);
  return g_wakes;
}

// Waiting senders are released with done set and the result still 0. The counters are not set
// back, because a waiter may hold an older value to compare with.
void ResetQueue() {
  std::lock_guard<std::mutex> lock(g_queueMutex);
  g_posted.clear();
  for (auto& message : g_sent) message->done = true;
  g_sent.clear();
  g_quitPending = false;
  g_quitCode = 0;
  ++g_arrivals;
  g_queueChanged.notify_all();
}

namespace {

// WhenFirstIdle's tasks; constant-initialised, so registering from a static
// initialiser is safe.
std::mutex g_idleLock;
void (*g_idleTasks[4])() = {};
int g_idleCount = 0;
std::atomic<bool> g_idlePending{false};

}  // namespace

// The tasks are copied out and run after the lock is released, so a task may itself call
// WhenFirstIdle. Each registration runs once; the atomic flag spares the lock when there is
// nothing to do.
void RunIdleTasks() {
  if (!g_idlePending.load(std::memory_order_acquire)) return;
  void (*tasks[4])() = {};
  int count = 0;
  {
    std::lock_guard<std::mutex> lock(g_idleLock);
    for (; count < g_idleCount; count++) tasks[count] = g_idleTasks[count];
    g_idleCount = 0;
    g_idlePending.store(false);
  }
  for (int i = 0; i < count; i++) tasks[i]();
}

// Under g_queueMutex.
static bool ActivityReady(uint64_t wakeBase) { return g_arrivals != g_seen || g_wakes != wakeBase || !g_sent.empty(); }

// A negative timeout waits without limit. The condition is tested under the lock before sleeping,
// so activity that came just before the call is not missed.
void BlockOnQueue(int timeoutMs, uint64_t wakeBase) {
  std::unique_lock<std::mutex> lock(g_queueMutex);
  auto ready = [&]() { return ActivityReady(wakeBase); };
  if (timeoutMs < 0)
    g_queueChanged.wait(lock, ready);
  else
    g_queueChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

// A negative deadline means none. The caller must read wakeBase before its own last check, or a
// wake between the two is lost. With oneIteration it returns after one wait even if nothing
// arrived, so that the caller can test its own condition again.
void WaitForActivity(long long deadlineMs, uint64_t wakeBase, bool oneIteration) {
  RunIdleTasks();
  const plat_display::Display& display = plat_display::Chosen();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(g_queueMutex);
      if (ActivityReady(wakeBase)) return;
    }
    int timeout = -1;
    if (deadlineMs >= 0) {
      long long remaining = deadlineMs - NowMs();
      if (remaining <= 0) return;
      // Worked out anew on each pass: with a deadline of 5000 and the clock at 4200, this wait
      // gets 800 ms.
      timeout = (int)remaining;
    }
    display.await(timeout, wakeBase);
    if (oneIteration) return;
    if (deadlineMs >= 0 && NowMs() >= deadlineMs) return;
  }
}

bool DispatchOne() {
  MSG msg;
  if (!PeekInternal(&msg, nullptr, 0, 0, true, false)) return false;
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
  return true;
}

}  // namespace plat_user

using namespace plat_user;

namespace plat_ui {

void WakeWindowThread() {
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    ++g_wakes;
  }
  g_queueChanged.notify_all();
  plat_display::Current().wake();
}

void RunModalLoop(HWND owner, const std::function<bool()>& finished) {
  std::shared_ptr<Window> top = TopLevelOf(owner);
  // A count rather than a flag, so nested loops on one window go 0, 1, 2, 1, 0 and input returns
  // only when the outermost ends. The shared_ptr keeps the object valid for the decrement even if
  // the window is destroyed meanwhile.
  if (top) top->inputDisabled++;
  if (top && Capture()) SetCaptureTo(nullptr);
  for (;;) {
    // Read before finished(), so a wake from inside or after that call ends the wait below. With a
    // base of 7, a wake makes the count 8 and WaitForActivity returns at once.
    uint64_t wakeBase = WakeCount();
    if (finished()) break;
    plat_display::Chosen().drain();
    if (DispatchOne()) continue;
    // As the system's modal loops, a quit ends the loop and stays queued
    // for the outer one.
    if (QuitPending()) break;
    WaitForActivity(-1, wakeBase, true);
  }
  if (top) top->inputDisabled--;
}

}  // namespace plat_ui

namespace plat_ui {

void WhenFirstIdle(void (*task)()) {
  std::lock_guard<std::mutex> lock(plat_user::g_idleLock);
  // At most four tasks wait at a time and a further one is dropped; the slots are free again once
  // RunIdleTasks has taken them.
  if (plat_user::g_idleCount >= 4) return;
  plat_user::g_idleTasks[plat_user::g_idleCount++] = task;
  plat_user::g_idlePending.store(true, std::memory_order_release);
}

}  // namespace plat_ui

extern "C" {

BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A null window is accepted: the message is queued without a window, and DispatchMessageA
  // returns 0 for it.
  if (window && !IsLive(window)) return FALSE;
  MSG msg;
  msg.hwnd = window;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = MessageTime();
  msg.pt.x = msg.pt.y = 0;
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    if (g_posted.size() >= kPostedLimit) return FALSE;
    g_posted.push_back(msg);
    ++g_arrivals;
  }
  g_queueChanged.notify_all();
  plat_display::Current().wake();
  return TRUE;
}

LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<Window> target = Find(window);
  if (!target) return 0;
  // On the window's own thread the procedure is called directly, ahead of anything queued; waiting
  // here would block the thread that has to answer.
  if (target->threadId == CurrentThread())
    return target->windowClass->procedure(window, message, wParam, lParam);
  // From another thread: the window thread runs it the next time it looks
  // at its queue; the sender waits, and gives up if the window goes away.
  auto request = std::make_shared<SentMessage>();
  request->window = window;
  request->message = message;
  request->wParam = wParam;
  request->lParam = lParam;
  request->result = 0;
  request->done = false;
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    g_sent.push_back(request);
    ++g_arrivals;
  }
  g_queueChanged.notify_all();
  plat_display::Current().wake();
  std::unique_lock<std::mutex> lock(g_queueMutex);
  while (!request->done) {
    // The 50 ms limit lets the sender notice a vanished window even when nothing notifies it.
    g_queueChanged.wait_for(lock, std::chrono::milliseconds(50));
    if (request->done) break;
    lock.unlock();
    bool live = IsLive(window);
    lock.lock();
    if (!live) {
      // Withdraws the request if it is still queued. If the window thread has already taken it,
      // nothing is found and that thread finishes with its own reference.
      for (auto it = g_sent.begin(); it != g_sent.end(); ++it)
        if (*it == request) {
          g_sent.erase(it);
          break;
        }
      return 0;
    }
  }
  return request->result;
}

BOOL WINAPI PeekMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
  if (!msg) return FALSE;
  plat_display::Chosen().drain();
  return PeekInternal(msg, window, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0, true) ? TRUE : FALSE;
}

BOOL WINAPI WaitMessage(void) {
  uint64_t wakeBase = WakeCount();
  WaitForActivity(-1, wakeBase, false);
  std::lock_guard<std::mutex> lock(g_queueMutex);
  // Counts everything so far as seen, so the next WaitMessage blocks until something new arrives,
  // even if the caller took nothing from the queue.
  g_seen = g_arrivals;
  return TRUE;
}

// The result has three values: -1 for a null msg or a dead window, FALSE for WM_QUIT, TRUE
// otherwise. A loop that tests only for nonzero takes -1 for a message.
BOOL WINAPI GetMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax) {
  if (!msg) return -1;
  if (window && window != (HWND)(intptr_t)-1 && !IsLive(window)) return -1;
  for (;;) {
    plat_display::Chosen().drain();
    // Read before the look into the queue, so a wake that follows the look still ends the wait.
    uint64_t wakeBase = WakeCount();
    if (PeekInternal(msg, window, filterMin, filterMax, true, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
    WaitForActivity(-1, wakeBase, false);
  }
}

// Only reports whether the message is a key press; no character message is posted.
BOOL WINAPI TranslateMessage(const MSG* msg) { return msg && msg->message == WM_KEYDOWN ? TRUE : FALSE; }

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
  if (!msg || !msg->hwnd) return 0;
  // Holding the shared_ptr keeps the Window object alive while its procedure runs, even if the
  // procedure destroys the window.
  std::shared_ptr<Window> target = Find(msg->hwnd);
  if (!target) return 0;
  return target->windowClass->procedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void WINAPI PostQuitMessage(int exitCode) {
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    // The quit is a flag, not a queued message, so a full queue cannot refuse it. Two calls before
    // it is taken give one WM_QUIT with the later code.
    g_quitPending = true;
    g_quitCode = exitCode;
    ++g_arrivals;
  }
  g_queueChanged.notify_all();
  plat_display::Current().wake();
}

}  // extern "C"
