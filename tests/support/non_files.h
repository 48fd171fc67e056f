// Names in a folder that are not regular files (a FIFO, a socket, a device
// through a link, a folder, links to nothing and to a FIFO), for the tests
// that every open of a user's path refuses them at once; and a watchdog
// that turns an open stuck for ever into a failed test.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

struct NonFileKind {
  const char* name;  // for test names: letters and digits only
  // Makes the kind at `hostPath`; false (with the reason) where this
  // machine cannot have one.
  bool (*make)(const std::string& hostPath, std::string* why);
};

// FIFO, Socket, CharDeviceLink (to /dev/zero), Directory, DanglingLink,
// LinkToFifo.
extern const NonFileKind kNonFileKinds[];
extern const int kNonFileKindCount;

// A link to /dev/full: a device that takes writes (and fails them).
bool MakeFullDeviceLink(const std::string& hostPath, std::string* why);

// While it lives, a thread waits `seconds`; if the guard is still there
// then, it says on standard output and error that `what` hangs and ends
// the process with exit code 1, so that a blocked call fails its test at
// once instead of holding the suite until its time-out.
class HangGuard {
 public:
  HangGuard(const std::string& what, double seconds);
  ~HangGuard();

 private:
  std::mutex lock_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread watcher_;
};
