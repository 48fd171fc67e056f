// Thread start, sleeping and the tick count.
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "platform/linux/kernel/kernel_internal.h"
#include "platform/linux/kernel/kernel_objects.h"
#include "platform/linux/plat_faults.h"

namespace plat_kernel {
namespace {

// The tests' clock: while it is set, Sleep on the thread that set it does not
// wait but moves this clock on (GetTickCount with it), notes the call and
// runs the test's step.
std::mutex g_clockMutex;
std::function<void(DWORD)> g_clockStep;
pthread_t g_clockThread;
bool g_clockSet = false;
// Added to GetTickCount on every thread, and read there without the mutex, hence atomic. It only
// grows: switching the test clock off keeps the sum, so ticks do not jump back.
std::atomic<unsigned long long> g_clockMilliseconds(0);

bool SleepOnTestClock(DWORD milliseconds) {
  std::function<void(DWORD)> step;
  {
    std::lock_guard<std::mutex> hold(g_clockMutex);
    if (!g_clockSet || !pthread_equal(g_clockThread, pthread_self())) return false;
    // Copied so that the step runs with the mutex released; a step that calls SetTestClock or
    // Sleep would otherwise deadlock.
    step = g_clockStep;
  }
  // Moved on before the step runs, so the step already sees the time after the sleep.
  g_clockMilliseconds.fetch_add(milliseconds);
  plat_faults::Note("Sleep", std::to_string(milliseconds).c_str());
  if (step) step(milliseconds);
  return true;
}

// The thread's handle: signalled when the routine returns, then released by
// the ending thread itself.
struct ThreadObject : Waitable {
  ThreadObject() : Waitable(ObjectKind::Thread, true, false) {}
};

// Allocated by _beginthread and owned by the new thread once pthread_create succeeds; RunThread
// deletes it. If creation fails, _beginthread deletes it.
struct ThreadStart {
  void (*routine)(void*);
  void* argument;
  std::shared_ptr<ThreadObject> object;
  HANDLE handle;
};

void* RunThread(void* raw) {
  ThreadStart* start = static_cast<ThreadStart*>(raw);
  start->routine(start->argument);
  start->object->Signal();
  RemoveHandle(start->handle);
  delete start;
  return nullptr;
}

}  // namespace
}  // namespace plat_kernel

using namespace plat_kernel;

extern "C" {

uintptr_t _beginthread(void (*routine)(void*), unsigned stackSize, void* argument) {
  if (plat_faults::ShouldFail(plat_faults::Fault::BeginThread)) {
    errno = EAGAIN;
    return (uintptr_t)-1;
  }
  if (routine == NULL) {
    errno = EINVAL;
    return (uintptr_t)-1;
  }
  ThreadStart* start = new ThreadStart;
  start->routine = routine;
  start->argument = argument;
  start->object = std::make_shared<ThreadObject>();
  start->handle = InsertHandle(start->object);
  // Copied before the thread exists, because a short routine can end and delete `start` before
  // pthread_create returns.
  HANDLE handle = start->handle;

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (stackSize != 0) {
    // pthread_attr_setstacksize refuses a size below the minimum, so a smaller request is raised
    // to it.
    size_t size = stackSize < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : stackSize;
    pthread_attr_setstacksize(&attributes, size);
  }
  pthread_t thread;
  int result = pthread_create(&thread, &attributes, RunThread, start);
  pthread_attr_destroy(&attributes);
  if (result != 0) {
    RemoveHandle(handle);
    delete start;
    // pthread_create returns its error instead of setting errno. It is stored last, so the
    // clean-up cannot overwrite it.
    errno = result;
    return (uintptr_t)-1;
  }
  return (uintptr_t)handle;
}

void WINAPI Sleep(DWORD milliseconds) {
  if (SleepOnTestClock(milliseconds)) return;
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  if (milliseconds == INFINITE) {
    // pause returns after each handled signal, so only the loop makes the wait endless.
    for (;;) pause();
  }
  struct timespec remaining;
  remaining.tv_sec = milliseconds / 1000;
  // The remainder keeps tv_nsec below one second, as nanosleep requires: 1500 gives 1 s and
  // 500000000 ns.
  remaining.tv_nsec = (long)(milliseconds % 1000) * 1000000L;
  // An interrupted nanosleep writes back the time left, so the next round waits only for that.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

DWORD WINAPI GetTickCount(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  unsigned long long ms = (unsigned long long)now.tv_sec * 1000ull + now.tv_nsec / 1000000;
  // The cast wraps to 0 after 2^32 ms, about 49.7 days; unsigned differences between two ticks
  // stay right across one wrap.
  return (DWORD)(ms + g_clockMilliseconds.load());
}

}  // extern "C"

namespace plat_kernel {

void SetTestClock(const std::function<void(DWORD milliseconds)>& step, bool on) {
  std::lock_guard<std::mutex> hold(g_clockMutex);
  g_clockSet = on;
  g_clockStep = on ? step : nullptr;
  g_clockThread = pthread_self();
}

unsigned long long TestClockMilliseconds() { return g_clockMilliseconds.load(); }

}  // namespace plat_kernel
