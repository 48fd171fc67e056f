// Events: auto-reset and manual-reset, optionally named within the process.
#include <map>
#include <string>

#include "platform/linux/kernel/kernel_objects.h"
#include "platform/linux/plat_faults.h"

namespace plat_kernel {
namespace {

struct EventObject : Waitable {
  EventObject(bool manual, bool initial) : Waitable(ObjectKind::Event, manual, initial) {}
  bool CloseOneHandle(DWORD*) override {
    plat_faults::Count(plat_faults::Fault::CloseEvent);
    return true;
  }
};

// Named events live as long as one handle to them is open. Never
// destroyed, like the handle table.
struct EventNames {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<EventObject>> events;
};

EventNames& Names() {
  static EventNames* names = new EventNames;
  return *names;
}

}  // namespace
}  // namespace plat_kernel

using namespace plat_kernel;

extern "C" {

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState,
                           LPCSTR name) {
  if (plat_faults::ShouldFail(plat_faults::Fault::CreateEventA)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return NULL;
  }
  if (name == NULL || name[0] == '\0') {
    SetLastError(ERROR_SUCCESS);
    return InsertHandle(std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE));
  }
  EventNames& names = Names();
  std::lock_guard<std::mutex> hold(names.mutex);
  std::shared_ptr<EventObject> existing = names.events[name].lock();
  if (existing) {
    // An open of an existing event keeps its kind and state.
    SetLastError(ERROR_ALREADY_EXISTS);
    return InsertHandle(existing);
  }
  auto created = std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE);
  names.events[name] = created;
  SetLastError(ERROR_SUCCESS);
  return InsertHandle(created);
}

BOOL WINAPI SetEvent(HANDLE event) {
  std::shared_ptr<KernelObject> found = LookupHandle(event);
  if (!found || found->kind != ObjectKind::Event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  static_cast<Waitable*>(found.get())->Signal();
  return TRUE;
}

}  // extern "C"
