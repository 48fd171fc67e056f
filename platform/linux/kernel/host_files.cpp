// Opens of host files that never wait and never open anything but a
// regular file.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/plat_files.h"

namespace plat_files {
namespace {

Kind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return Kind::Regular;
  if (S_ISDIR(mode)) return Kind::Directory;
  return Kind::Special;
}

// errno for a name of this kind that is not a regular file.
int RefusalErrno(Kind kind) { return kind == Kind::Directory ? EISDIR : ENXIO; }

}  // namespace

Kind KindOf(const std::string& hostPath) {
  struct stat info;
  if (stat(hostPath.c_str(), &info) != 0) return Kind::Missing;
  return KindOfMode(info.st_mode);
}

int OpenRegular(const std::string& hostPath, int flags, struct stat* info) {
  flags &= ~O_CREAT;
  // An O_PATH descriptor names the file without opening it, so a device's
  // driver or a FIFO's other end never hears of us.
  int look = open(hostPath.c_str(), O_PATH | O_CLOEXEC);
  if (look < 0) return -1;
  struct stat seen;
  int lookResult = fstat(look, &seen);
  int lookErrno = errno;
  close(look);
  if (lookResult != 0) {
    errno = lookErrno;
    return -1;
  }
  Kind kind = KindOfMode(seen.st_mode);
  if (kind != Kind::Regular) {
    errno = RefusalErrno(kind);
    return -1;
  }

  // The name may have changed since the look: the open does not wait, and
  // what it opened is what is checked.
  int fd = open(hostPath.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  if (fstat(fd, info) != 0) {
    int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  kind = KindOfMode(info->st_mode);
  if (kind != Kind::Regular) {
    close(fd);
    errno = RefusalErrno(kind);
    return -1;
  }
  int status = fcntl(fd, F_GETFL);
  if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace plat_files
