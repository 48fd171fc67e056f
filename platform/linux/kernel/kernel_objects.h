// The kernel objects behind HANDLE values (files, events, threads) and the
// table that maps handle values to them. Internal to the kernel part.
#pragma once

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/linux/win32/kernel.h"

namespace plat_kernel {

enum class ObjectKind { File, Event, Thread, Find };

struct KernelObject {
  explicit KernelObject(ObjectKind k) : kind(k) {}
  virtual ~KernelObject() {}
  // Called once for each handle closed; returns false with *error set when
  // the close itself failed (the handle is gone either way).
  virtual bool CloseOneHandle(DWORD* error) {
    (void)error;
    return true;
  }
  const ObjectKind kind;
};

// Something a thread can wait for: events and threads.
struct Waitable : KernelObject {
  Waitable(ObjectKind k, bool manual, bool initial)
      : KernelObject(k), manualReset(manual), signaled(initial) {}
  void Signal();
  std::mutex mutex;
  std::condition_variable changed;
  const bool manualReset;
  bool signaled;
};

// A new handle value for `object`; never NULL or INVALID_HANDLE_VALUE, never
// reused within the process, so a stale handle cannot reach a newer object.
HANDLE InsertHandle(const std::shared_ptr<KernelObject>& object);
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
// The calling thread's last look-up, kept so that a program that reads a
// file one byte per call looks its handle up with a few loads and no lock.
// Plain data in __thread storage, so that reaching it costs no guard call;
// handles.cpp keeps the object alive for as long as it is named here.
struct RecentLookup {
  uintptr_t handle;
  uint64_t removalsSeen;
  KernelObject* object;
};
extern __thread RecentLookup recentLookup;
// Counts the handles ever taken out of the table: while it is unchanged,
// every handle a thread found before is still in the table.
extern std::atomic<uint64_t> handleRemovals;
KernelObject* LookupHandleSlow(HANDLE handle);

// The object that this thread's last look-up found for `handle`, if no
// handle was closed since; null otherwise.
inline KernelObject* RecentObject(HANDLE handle) {
  const RecentLookup& recent = recentLookup;
  if (recent.handle == (uintptr_t)handle &&
      recent.removalsSeen == handleRemovals.load(std::memory_order_acquire))
    return recent.object;
  return nullptr;
}

// The object behind `handle` without taking a reference: valid for the
// calling thread until its next look-up; the object may have been closed
// meanwhile by another thread (its own lock and state tell), but it is not
// destroyed under the caller.
inline KernelObject* LookupHandleFast(HANDLE handle) {
  KernelObject* recent = RecentObject(handle);
  return recent != nullptr ? recent : LookupHandleSlow(handle);
}

// Takes the handle out of the table; null when it was not there.
std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle);

}  // namespace plat_kernel
