/*
 * Makes file-system entries that are not regular files, and ends the process when a guarded call
 * takes too long. The makers share one signature so that tests can walk kNonFileKinds; each
 * returns true, or false with a reason built from errno. HangGuard runs a watcher thread that its
 * destructor wakes and joins.
 */
#include "tests/support/non_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>

namespace {

// Always returns false, so a maker can end in "succeeded || Failed(...)". errno must still be that
// of the failed call.
bool Failed(const std::string& what, std::string* why) {
  *why = what + ": " + strerror(errno);
  return false;
}

bool MakeFifo(const std::string& path, std::string* why) {
  return mkfifo(path.c_str(), 0644) == 0 || Failed("mkfifo " + path, why);
}

// A socket's name is bound relative to its folder: scratch paths are longer
// than a socket address holds.
bool MakeSocket(const std::string& path, std::string* why) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  struct sockaddr_un address;
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // A name as long as sun_path would leave no room for the NUL that memset provides. No call has
  // failed here, so errno is set by hand.
  if (name.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return Failed("socket name " + name, why);
  }
  memcpy(address.sun_path, name.c_str(), name.size());
  // Keeps the way back. chdir moves the whole process, so no other thread should use relative
  // paths meanwhile.
  int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (here < 0) return Failed("open .", why);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool bound = false;
  if (fd >= 0 && chdir(folder.c_str()) == 0) {
    bound = bind(fd, (struct sockaddr*)&address, sizeof address) == 0;
    // fchdir, and close further down, may overwrite errno, so the value from bind is carried past
    // them for the message.
    int error = errno;
    if (fchdir(here) != 0) bound = false;
    errno = error;
  }
  int error = errno;
  if (fd >= 0) close(fd);
  close(here);
  errno = error;
  // The name stays a socket after the descriptor is gone.
  return bound || Failed("bind " + path, why);
}

bool MakeLink(const char* target, const std::string& path, std::string* why) {
  return symlink(target, path.c_str()) == 0 || Failed("symlink " + path, why);
}

bool MakeCharDeviceLink(const std::string& path, std::string* why) {
  struct stat info;
  if (stat("/dev/zero", &info) != 0 || !S_ISCHR(info.st_mode)) return Failed("/dev/zero", why);
  return MakeLink("/dev/zero", path, why);
}

bool MakeDirectory(const std::string& path, std::string* why) {
  return mkdir(path.c_str(), 0755) == 0 || Failed("mkdir " + path, why);
}

bool MakeDanglingLink(const std::string& path, std::string* why) {
  return MakeLink((path + ".nothing-here").c_str(), path, why);
}

bool MakeLinkToFifo(const std::string& path, std::string* why) {
  std::string fifo = path + ".fifo";
  if (!MakeFifo(fifo, why)) return false;
  // A relative target is resolved from the link's own folder, so the bare name is enough:
  // "/tmp/a/x" links to "x.fifo". Without a slash, npos + 1 is 0 and the whole name is used.
  size_t slash = fifo.rfind('/');
  return MakeLink(fifo.substr(slash + 1).c_str(), path, why);
}

}  // namespace

const NonFileKind kNonFileKinds[] = {
    {"Fifo", MakeFifo},
    {"Socket", MakeSocket},
    {"CharDeviceLink", MakeCharDeviceLink},
    {"Directory", MakeDirectory},
    {"DanglingLink", MakeDanglingLink},
    {"LinkToFifo", MakeLinkToFifo},
};
const int kNonFileKindCount = sizeof kNonFileKinds / sizeof kNonFileKinds[0];

bool MakeFullDeviceLink(const std::string& hostPath, std::string* why) {
  struct stat info;
  if (stat("/dev/full", &info) != 0 || !S_ISCHR(info.st_mode)) return Failed("/dev/full", why);
  return MakeLink("/dev/full", hostPath, why);
}

HangGuard::HangGuard(const std::string& what, double seconds) {
  // `what` is captured by value because the caller's string may be gone before the thread reads
  // it.
  watcher_ = std::thread([this, what, seconds] {
    std::unique_lock<std::mutex> hold(lock_);
    auto limit = std::chrono::duration<double>(seconds);
    // The predicate ignores spurious wake-ups and also catches a finish that came before the wait
    // began.
    if (done_.wait_for(hold, limit, [this] { return finished_; })) return;
    char limitText[32];
    snprintf(limitText, sizeof limitText, "%.1f", seconds);
    std::string message =
        "\nHANG: " + what + " did not return within " + limitText + " s; ending the test process\n";
    // Both streams: a test may have standard error in a file of its own.
    for (int fd : {1, 2}) {
      ssize_t ignored = write(fd, message.data(), message.size());
      (void)ignored;
    }
    // _exit runs no destructors or exit handlers, which could block on the stuck call.
    _exit(1);
  });
}

HangGuard::~HangGuard() {
  {
    // Setting the flag under the lock keeps the change from slipping between the watcher's check
    // and its sleep.
    std::lock_guard<std::mutex> hold(lock_);
    finished_ = true;
  }
  done_.notify_all();
  // The watcher uses this object's members, and destroying a thread that was not joined would end
  // the program.
  watcher_.join();
}
