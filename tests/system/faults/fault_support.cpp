/*
 * Gives the fault tests real conditions to run against: a small tmpfs that can fill up or turn
 * read-only, a reading of the process's resident memory, and commands run against a clock. A tmpfs
 * is mounted first, may then be remounted read-only, and is taken down by its destructor. The time
 * limits derive from one bound, which is longer when the process is instrumented.
 */
#include "tests/system/faults/fault_support.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>

SmallFileSystem::~SmallFileSystem() {
  if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  if (!path_.empty()) rmdir(path_.c_str());
}

bool SmallFileSystem::Mount(int kilobytes, std::string* why) {
  // The path is kept before mounting is tried, so the destructor removes the directory even after
  // a failed mount.
  path_ = MakeScratchDir("tmpfs");
  std::string options = "size=" + std::to_string(kilobytes) + "k";
  if (mount("sonrel-faults", path_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    *why = std::string("cannot mount a tmpfs here: ") + strerror(errno);
    return false;
  }
  mounted_ = true;
  return true;
}

bool SmallFileSystem::RemountReadOnly() {
  return mount("sonrel-faults", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

long ResidentKilobytes() {
  FILE* file = fopen("/proc/self/statm", "r");
  if (!file) return -1;
  long pages = 0, resident = 0;
  int got = fscanf(file, "%ld %ld", &pages, &resident);
  fclose(file);
  if (got != 2) return -1;
  // statm counts pages: 250 resident pages of 4096 bytes make 250 * 4 = 1000 kB.
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

bool MemoryIsInstrumented() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#else
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#endif
#endif
  const char* preload = getenv("LD_PRELOAD");
  return preload && strstr(preload, "vgpreload") != nullptr;
#endif
}

double CommandBound() { return MemoryIsInstrumented() ? 10.0 : 1.0; }

double TimedCommand(const std::string& what, const std::function<void()>& command) {
  auto started = std::chrono::steady_clock::now();
  {
    HangGuard guard(what, 5 * CommandBound());
    command();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void ReplaceWithNonFile(const NonFileKind& kind, const std::string& hostPath) {
  // A name that is already gone is fine, since it is about to be made anew.
  ASSERT_TRUE(unlink(hostPath.c_str()) == 0 || errno == ENOENT) << hostPath;
  std::string why;
  ASSERT_TRUE(kind.make(hostPath, &why)) << why;
}
