// The kernel objects behind HANDLE values (files, events, threads) and the
// table that maps handle values to them. Internal to the kernel part.
#pragma once

#include <stdint.h>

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
// Looks `handle` up and runs `lock` on its object before the table lets go:
// an object whose close takes that same lock (CloseOneHandle) stays whole
// until the caller unlocks it, with no reference counted. The object, or
// null when there is none or `lock` refused it.
KernelObject* LookupLocked(HANDLE handle, bool (*lock)(KernelObject* object));
// Takes the handle out of the table; null when it was not there.
std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle);

}  // namespace plat_kernel
