// Thread start, sleeping and the tick count.
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include "platform/linux/kernel/kernel_objects.h"
#include "platform/linux/plat_faults.h"

namespace plat_kernel {
namespace {

// The thread's handle: signalled when the routine returns, then released by
// the ending thread itself.
struct ThreadObject : Waitable {
  ThreadObject() : Waitable(ObjectKind::Thread, true, false) {}
};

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
  if (plat_faults::ShouldFail("_beginthread")) {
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
  HANDLE handle = start->handle;

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (stackSize != 0) {
    size_t size = stackSize < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : stackSize;
    pthread_attr_setstacksize(&attributes, size);
  }
  pthread_t thread;
  int result = pthread_create(&thread, &attributes, RunThread, start);
  pthread_attr_destroy(&attributes);
  if (result != 0) {
    RemoveHandle(handle);
    delete start;
    errno = result;
    return (uintptr_t)-1;
  }
  return (uintptr_t)handle;
}

void WINAPI Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  if (milliseconds == INFINITE) {
    for (;;) pause();
  }
  struct timespec remaining;
  remaining.tv_sec = milliseconds / 1000;
  remaining.tv_nsec = (long)(milliseconds % 1000) * 1000000L;
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

DWORD WINAPI GetTickCount(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  unsigned long long ms = (unsigned long long)now.tv_sec * 1000ull + now.tv_nsec / 1000000;
  return (DWORD)ms;
}

}  // extern "C"
