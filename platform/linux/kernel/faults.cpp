// The fault registry shared by every part of the layer, and the test hooks
// that drive it.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/plat_faults.h"
#include "platform/testhooks.h"

namespace {

// Never destroyed: a part's thread may still count a call during exit.
struct Registry {
  std::mutex mutex;
  std::map<std::string, int> pendingFailures;
  std::map<std::string, int> callCounts;
  std::vector<std::string> callLog;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

// A program never reads the log, and a long run must not grow it without
// end; the counts stay exact past this.
const size_t kCallLogLimit = 1u << 17;

void Record(Registry& registry, const char* function) {
  std::string name = function != nullptr ? function : "";
  registry.callCounts[name]++;
  if (registry.callLog.size() < kCallLogLimit) registry.callLog.push_back(name);
}

}  // namespace

namespace plat_faults {

bool ShouldFail(const char* function) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.mutex);
  Record(registry, function);
  auto pending = registry.pendingFailures.find(function != nullptr ? function : "");
  if (pending == registry.pendingFailures.end() || pending->second <= 0) return false;
  pending->second--;
  return true;
}

void Count(const char* function) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.mutex);
  Record(registry, function);
}

void Note(const char* function, const char* argument) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.mutex);
  if (registry.callLog.size() < kCallLogLimit)
    registry.callLog.push_back(std::string(function) + "(" + argument + ")");
}

}  // namespace plat_faults

namespace testhooks {

void ResetAll() {
  {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.mutex);
    registry.pendingFailures.clear();
    registry.callCounts.clear();
    registry.callLog.clear();
  }
  if (PlatResetKernel) PlatResetKernel();
  if (PlatResetUser) PlatResetUser();
  if (PlatResetComdlg) PlatResetComdlg();
  if (PlatResetSound) PlatResetSound();
  if (PlatResetMedia) PlatResetMedia();
}

void FailNext(const std::string& function, int count) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.mutex);
  if (count <= 0) {
    registry.pendingFailures.erase(function);
    return;
  }
  registry.pendingFailures[function] += count;
}

int CallCount(const std::string& function) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.mutex);
  auto found = registry.callCounts.find(function);
  return found == registry.callCounts.end() ? 0 : found->second;
}

std::vector<std::string> CallLog() {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.mutex);
  return registry.callLog;
}

}  // namespace testhooks
