// The fault registry shared by every part of the layer, and the test hooks
// that drive it.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/plat_faults.h"
#include "platform/testhooks.h"

namespace {

std::mutex registryMutex;
std::map<std::string, int> pendingFailures;
std::map<std::string, int> callCounts;
std::vector<std::string> callLog;

// A program never reads the log, and a long run must not grow it without
// end; the counts stay exact past this.
const size_t kCallLogLimit = 1u << 17;

void Record(const char* function) {
  std::string name = function != nullptr ? function : "";
  callCounts[name]++;
  if (callLog.size() < kCallLogLimit) callLog.push_back(name);
}

}  // namespace

namespace plat_faults {

bool ShouldFail(const char* function) {
  std::lock_guard<std::mutex> hold(registryMutex);
  Record(function);
  auto pending = pendingFailures.find(function != nullptr ? function : "");
  if (pending == pendingFailures.end() || pending->second <= 0) return false;
  pending->second--;
  return true;
}

void Count(const char* function) {
  std::lock_guard<std::mutex> hold(registryMutex);
  Record(function);
}

}  // namespace plat_faults

namespace testhooks {

void ResetAll() {
  {
    std::lock_guard<std::mutex> hold(registryMutex);
    pendingFailures.clear();
    callCounts.clear();
    callLog.clear();
  }
  if (PlatResetKernel) PlatResetKernel();
  if (PlatResetUser) PlatResetUser();
  if (PlatResetComdlg) PlatResetComdlg();
  if (PlatResetSound) PlatResetSound();
  if (PlatResetMedia) PlatResetMedia();
}

void FailNext(const std::string& function, int count) {
  std::lock_guard<std::mutex> hold(registryMutex);
  if (count <= 0) {
    pendingFailures.erase(function);
    return;
  }
  pendingFailures[function] += count;
}

int CallCount(const std::string& function) {
  std::lock_guard<std::mutex> hold(registryMutex);
  auto found = callCounts.find(function);
  return found == callCounts.end() ? 0 : found->second;
}

std::vector<std::string> CallLog() {
  std::lock_guard<std::mutex> hold(registryMutex);
  return callLog;
}

}  // namespace testhooks
