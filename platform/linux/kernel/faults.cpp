// The fault registry shared by every part of the layer: the parts count
// their calls and ask whether to fail; the test hooks queue the failures and
// read the counts. One slot per fault point, so that a call takes no lock
// and builds no key; only the test's call log takes a mutex.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/plat_faults.h"

namespace {

const int kFaultCount = static_cast<int>(plat_faults::Fault::kCount);

const char* const kFaultNames[kFaultCount] = {
#define SONREL_FAULT_NAME(id, name) name,
    SONREL_FAULT_POINTS(SONREL_FAULT_NAME)
#undef SONREL_FAULT_NAME
};

// Set once the test hooks are linked in; a program never sets it, so its
// calls neither count nor fail.
std::atomic<bool> g_hooked{false};
// The logs a test reads are kept only once a test has asked for them: a
// long-running player keeps none.
std::atomic<bool> g_recording{false};

std::atomic<int> g_pendingFailures[kFaultCount];
std::atomic<int> g_callCounts[kFaultCount];
// Failures a reset forgot before any call took them: still the test's, for
// its tear-down check.
std::atomic<int> g_forgottenFailures[kFaultCount];

// Never destroyed: a part's thread may still count a call during exit.
std::mutex& LogMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}
std::vector<std::string>& Log() {
  static std::vector<std::string>* log = new std::vector<std::string>;
  return *log;
}

// Even a test's long run must not grow the log without end; the counts stay
// exact past this.
const size_t kCallLogLimit = 1u << 17;

void Record(int index) {
  g_callCounts[index].fetch_add(1, std::memory_order_relaxed);
  if (!g_recording.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> hold(LogMutex());
  if (Log().size() < kCallLogLimit) Log().push_back(kFaultNames[index]);
}

// Takes one queued failure, if any is left.
bool TakeFailure(int index) {
  std::atomic<int>& pending = g_pendingFailures[index];
  int left = pending.load(std::memory_order_relaxed);
  while (left > 0) {
    if (pending.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return true;
  }
  return false;
}

}  // namespace

namespace plat_faults {

bool Recording() { return g_recording.load(std::memory_order_relaxed); }

bool ShouldFail(Fault fault) {
  if (!g_hooked.load(std::memory_order_relaxed)) return false;
  int index = static_cast<int>(fault);
  Record(index);
  return TakeFailure(index);
}

void Count(Fault fault) {
  if (!g_hooked.load(std::memory_order_relaxed)) return;
  Record(static_cast<int>(fault));
}

void Note(const char* function, const char* argument) {
  if (!Recording()) return;
  std::lock_guard<std::mutex> hold(LogMutex());
  if (Log().size() < kCallLogLimit) Log().push_back(std::string(function) + "(" + argument + ")");
}

void Hook() { g_hooked.store(true); }

void SetRecording(bool on) { g_recording.store(on); }

void Clear() {
  for (int i = 0; i < kFaultCount; i++) {
    g_forgottenFailures[i].fetch_add(g_pendingFailures[i].exchange(0));
    g_callCounts[i].store(0);
  }
  std::lock_guard<std::mutex> hold(LogMutex());
  Log().clear();
}

bool FindFault(const std::string& name, Fault* fault) {
  for (int i = 0; i < kFaultCount; i++) {
    if (name == kFaultNames[i]) {
      *fault = static_cast<Fault>(i);
      return true;
    }
  }
  return false;
}

const char* FaultName(Fault fault) { return kFaultNames[static_cast<int>(fault)]; }

void QueueFailures(Fault fault, int count) {
  std::atomic<int>& pending = g_pendingFailures[static_cast<int>(fault)];
  if (count <= 0)
    pending.store(0);
  else
    pending.fetch_add(count);
}

int CallCount(Fault fault) { return g_callCounts[static_cast<int>(fault)].load(); }

std::vector<std::pair<std::string, int>> TakeUntakenFailures() {
  std::vector<std::pair<std::string, int>> untaken;
  for (int i = 0; i < kFaultCount; i++) {
    int left = g_pendingFailures[i].exchange(0) + g_forgottenFailures[i].exchange(0);
    if (left > 0) untaken.emplace_back(kFaultNames[i], left);
  }
  return untaken;
}

std::vector<std::string> CallLog() {
  std::lock_guard<std::mutex> hold(LogMutex());
  return Log();
}

}  // namespace plat_faults
