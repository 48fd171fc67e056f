// ResetAll and the fault hooks: the fresh start of every test, on the kernel
// part's fault registry and the resets the parts registered.
#include <stdio.h>
#include <stdlib.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/plat_faults.h"
#include "platform/linux/testhooks/hooks_internal.h"
#include "platform/testhooks.h"

namespace {

std::mutex g_resetsMutex;
std::vector<void (*)()>& Resets() {
  static std::vector<void (*)()>* resets = new std::vector<void (*)()>;
  return *resets;
}

// Counting and queued failures start with the hooks' library, before any
// test: a program, which never links it, neither counts nor fails.
const bool g_faultsHooked = (plat_faults::Hook(), true);

// A fault name is one of the list in plat_faults.h; any other is a test's
// mistake, which must fail it hard rather than queue a fault no call takes.
plat_faults::Fault KnownFault(const std::string& name) {
  plat_faults::Fault fault;
  if (!plat_faults::FindFault(name, &fault)) {
    fprintf(stderr, "testhooks: \"%s\" is no fault point (platform/linux/plat_faults.h)\n",
            name.c_str());
    abort();
  }
  return fault;
}

void RegisterParts() {
  testhooks_parts::RegisterKernel();
  testhooks_parts::RegisterUser();
  testhooks_parts::RegisterComdlg();
  testhooks_parts::RegisterSound();
  testhooks_parts::RegisterMedia();
}

}  // namespace

namespace testhooks_parts {

void RegisterReset(void (*reset)()) {
  std::lock_guard<std::mutex> hold(g_resetsMutex);
  Resets().push_back(reset);
}

}  // namespace testhooks_parts

namespace testhooks {

void ResetAll() {
  (void)g_faultsHooked;
  static std::once_flag registered;
  std::call_once(registered, RegisterParts);
  plat_faults::SetRecording(true);
  plat_faults::Clear();
  std::vector<void (*)()> resets;
  {
    std::lock_guard<std::mutex> hold(g_resetsMutex);
    resets = Resets();
  }
  for (void (*reset)() : resets) reset();
}

void KeepRecords(bool keep) { plat_faults::SetRecording(keep); }

void FailNext(const std::string& function, int count) {
  plat_faults::QueueFailures(KnownFault(function), count);
}

int CallCount(const std::string& function) { return plat_faults::CallCount(KnownFault(function)); }

std::vector<std::pair<std::string, int>> TakeUntakenFaults() {
  return plat_faults::TakeUntakenFailures();
}

std::vector<std::string> CallLog() { return plat_faults::CallLog(); }

}  // namespace testhooks
