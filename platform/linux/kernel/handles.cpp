// The handle table, CloseHandle, WaitForSingleObject and the thread's last
// error.
#include <stdint.h>

#include <chrono>
#include <unordered_map>

#include "platform/linux/kernel/kernel_objects.h"

namespace plat_kernel {
namespace {

// Never destroyed: threads that outlive main() (a detached thread ending
// during exit) still close their handles.
struct HandleTable {
  std::mutex mutex;
  // Each open handle owns one shared reference, so an object lives until its entry is erased and
  // the last caller has dropped its copy.
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
  // Multiples of four, as the system's handles are; starts well above the
  // small values a program might mistake for a handle.
  uintptr_t next = 0x1000;
};

HandleTable& Table() {
  // Built on the first call; the language makes threads that arrive together wait for that one
  // construction.
  static HandleTable* table = new HandleTable;
  return *table;
}

// Successful calls here leave it as it was, so a value from an earlier failure stays.
thread_local DWORD g_lastError = ERROR_SUCCESS;

}  // namespace

void Waitable::Signal() {
  {
    // Setting the flag under the mutex keeps it from slipping in between a waiter's test of it and
    // its sleep, which would lose the wake-up.
    std::lock_guard<std::mutex> hold(mutex);
    signaled = true;
  }
  changed.notify_all();
}

HANDLE InsertHandle(const std::shared_ptr<KernelObject>& object) {
  HandleTable& table = Table();
  std::lock_guard<std::mutex> hold(table.mutex);
  uintptr_t value = table.next;
  // The first handle is 0x1000, the second 0x1004; closing one never moves this back.
  table.next += 4;
  table.objects[value] = object;
  return (HANDLE)value;
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  HandleTable& table = Table();
  std::lock_guard<std::mutex> hold(table.mutex);
  auto found = table.objects.find((uintptr_t)handle);
  if (found == table.objects.end()) return nullptr;
  return found->second;
}

KernelObject* LookupLocked(HANDLE handle, bool (*lock)(KernelObject* object)) {
  HandleTable& table = Table();
  std::lock_guard<std::mutex> hold(table.mutex);
  auto found = table.objects.find((uintptr_t)handle);
  // `lock` runs with the table's mutex held, so it must not call back into the table, and a thread
  // holding the object's lock must not either: both would deadlock.
  if (found == table.objects.end() || !lock(found->second.get())) return nullptr;
  return found->second.get();
}

std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle) {
  HandleTable& table = Table();
  std::lock_guard<std::mutex> hold(table.mutex);
  auto found = table.objects.find((uintptr_t)handle);
  if (found == table.objects.end()) return nullptr;
  // This copy outlives the erase, so the object is never destroyed under the table's mutex.
  std::shared_ptr<KernelObject> object = found->second;
  table.objects.erase(found);
  return object;
}

}  // namespace plat_kernel

using namespace plat_kernel;

extern "C" {

DWORD WINAPI GetLastError(void) { return g_lastError; }

void WINAPI SetLastError(DWORD errorCode) { g_lastError = errorCode; }

BOOL WINAPI CloseHandle(HANDLE object) {
  // Removing first means that of two threads closing one handle, only one reaches CloseOneHandle.
  std::shared_ptr<KernelObject> found = RemoveHandle(object);
  if (!found) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  DWORD error = ERROR_SUCCESS;
  if (!found->CloseOneHandle(&error)) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  // This reference keeps the mutex and condition alive if another thread closes the handle during
  // the wait.
  std::shared_ptr<KernelObject> found = LookupHandle(object);
  if (!found) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  // A file handle is always signalled: its I/O is synchronous.
  if (found->kind == ObjectKind::File) return WAIT_OBJECT_0;

  Waitable* waitable = static_cast<Waitable*>(found.get());
  std::unique_lock<std::mutex> hold(waitable->mutex);
  if (milliseconds == INFINITE) {
    waitable->changed.wait(hold, [waitable] { return waitable->signaled; });
  } else {
    // Fixed once, so early wake-ups don't lengthen the wait; with 0 the flag is just tested.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    if (!waitable->changed.wait_until(hold, deadline, [waitable] { return waitable->signaled; }))
      return WAIT_TIMEOUT;
  }
  // Still under the mutex: one Signal lets a single waiter through, and the others it woke sleep
  // again.
  if (!waitable->manualReset) waitable->signaled = false;
  return WAIT_OBJECT_0;
}

}  // extern "C"
