// The limits the test hooks put on files: the disk space writes may still
// take, the system's MAX_PATH for names, and the tests' look at each file
// just opened. The programs never set any of them.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "platform/linux/kernel/files_internal.h"
#include "platform/linux/kernel/kernel_internal.h"

namespace plat_kernel {
namespace {

// Bytes that writes may still add before they fail as on a full device;
// negative for no limit.
std::atomic<long long> g_diskSpace(-1);

// Tests may hold the programs to the system's MAX_PATH for file names.
std::atomic<bool> g_windowsPathLimit(false);

// The tests' look at each file while the program holds it just opened.
std::mutex g_openInterludeMutex;
std::function<void(const std::string&)> g_openInterlude;

}  // namespace

void RunOpenInterlude(const char* windowsPath) {
  std::function<void(const std::string&)> interlude;
  {
    std::lock_guard<std::mutex> hold(g_openInterludeMutex);
    interlude = g_openInterlude;
  }
  if (!interlude) return;
  DWORD error = GetLastError();
  interlude(windowsPath);
  SetLastError(error);
}

// Takes up to `wanted` bytes of the remaining disk space.
size_t TakeDiskSpace(size_t wanted) {
  long long current = g_diskSpace.load();
  for (;;) {
    if (current < 0) return wanted;
    long long granted = (long long)wanted < current ? (long long)wanted : current;
    if (g_diskSpace.compare_exchange_weak(current, current - granted)) return (size_t)granted;
  }
}

void ReturnDiskSpace(size_t unused) {
  if (unused == 0) return;
  long long current = g_diskSpace.load();
  while (current >= 0 && !g_diskSpace.compare_exchange_weak(current, current + (long long)unused)) {
  }
}

bool DiskSpaceLimited() { return g_diskSpace.load() >= 0; }

bool WindowsPathLimited() { return g_windowsPathLimit.load(); }

void SetDiskSpace(long long bytes) { g_diskSpace.store(bytes < 0 ? -1 : bytes); }

void SetWindowsPathLimit(bool on) { g_windowsPathLimit.store(on); }

void SetOpenInterlude(const std::function<void(const std::string&)>& interlude) {
  std::lock_guard<std::mutex> hold(g_openInterludeMutex);
  g_openInterlude = interlude;
}

void ResetFileLimits() {
  g_diskSpace.store(-1);
  g_windowsPathLimit.store(false);
  std::lock_guard<std::mutex> hold(g_openInterludeMutex);
  g_openInterlude = nullptr;
}

}  // namespace plat_kernel
