// The fault registry shared by every part of the layer: the parts count
// their calls and ask whether to fail; the test hooks queue the failures and
// read the counts.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/plat_faults.h"

namespace {

// Never destroyed: a part's thread may still count a call during exit.
struct Registry {
  std::mutex mutex;
  std::map<std::string, int> pendingFailures;
  std::map<std::string, int> callCounts;
  std::vector<std::string> callLog;
};

// The logs a test reads are kept only once a test has asked for them: a
// program never calls ResetAll, so a long-running player keeps none.
std::atomic<bool> gRecording{false};

Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

// Even a test's long run must not grow the log without end; the counts stay
// exact past this (one per function name, so they stay small).
const size_t kCallLogLimit = 1u << 17;

void Record(Registry& registry, const char* function) {
  std::string name = function != nullptr ? function : "";
  registry.callCounts[name]++;
  if (gRecording.load(std::memory_order_relaxed) && registry.callLog.size() < kCallLogLimit)
    registry.callLog.push_back(name);
}

}  // namespace

namespace plat_faults {

bool Recording() { return gRecording.load(std::memory_order_relaxed); }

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
  if (!Recording()) return;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.mutex);
  if (registry.callLog.size() < kCallLogLimit)
    registry.callLog.push_back(std::string(function) + "(" + argument + ")");
}

void SetRecording(bool on) { gRecording.store(on); }

void Clear() {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.mutex);
  registry.pendingFailures.clear();
  registry.callCounts.clear();
  registry.callLog.clear();
}

void QueueFailures(const std::string& function, int count) {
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

}  // namespace plat_faults
