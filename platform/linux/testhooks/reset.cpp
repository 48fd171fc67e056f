// ResetAll and the fault hooks: the fresh start of every test, on the kernel
// part's fault registry and the resets the parts registered.
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/plat_faults.h"
#include "platform/linux/testhooks/hooks_internal.h"
#include "platform/testhooks.h"

namespace {

std::mutex resetsMutex;
std::vector<void (*)()>& Resets() {
  static std::vector<void (*)()>* resets = new std::vector<void (*)()>;
  return *resets;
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
  std::lock_guard<std::mutex> hold(resetsMutex);
  Resets().push_back(reset);
}

}  // namespace testhooks_parts

namespace testhooks {

void ResetAll() {
  static std::once_flag registered;
  std::call_once(registered, RegisterParts);
  plat_faults::SetRecording(true);
  plat_faults::Clear();
  std::vector<void (*)()> resets;
  {
    std::lock_guard<std::mutex> hold(resetsMutex);
    resets = Resets();
  }
  for (void (*reset)() : resets) reset();
}

void KeepRecords(bool keep) { plat_faults::SetRecording(keep); }

void FailNext(const std::string& function, int count) { plat_faults::QueueFailures(function, count); }

int CallCount(const std::string& function) { return plat_faults::CallCount(function); }

std::vector<std::string> CallLog() { return plat_faults::CallLog(); }

}  // namespace testhooks
