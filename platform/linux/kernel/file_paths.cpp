// What the kernel's file calls share about names: the system's error codes
// for what the host said, the host path of a program's name, whether a
// handle holds a file, and making a folder's names durable.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/linux/kernel/files_internal.h"
#include "platform/linux/kernel/text_internal.h"
#include "platform/linux/plat_files.h"
#include "platform/linux/plat_text.h"

namespace plat_kernel {

// What an errno means as the system's error code, for the common cases.
DWORD ErrorFromErrno(int error, DWORD ioFault) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
      return ERROR_PATH_NOT_FOUND;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
    case ENOTEMPTY:
      return ERROR_ALREADY_EXISTS;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EIO:
    default:
      return ioFault;
  }
}

std::string ParentDirectory(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A name that is not there: the system tells a missing file from a missing
// directory on its way.
DWORD MissingError(const std::string& hostPath) {
  struct stat info;
  std::string parent = ParentDirectory(hostPath);
  if (stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return ERROR_FILE_NOT_FOUND;
  return ERROR_PATH_NOT_FOUND;
}

DWORD PathError(int error, const std::string& hostPath) {
  switch (error) {
    case ENOENT:
      return MissingError(hostPath);
    // A FIFO, socket or device: what the system says of a name in a folder
    // that it cannot open as a file (a special file of another system's
    // making on its own disks).
    case ENXIO:
    case ENODEV:
      return ERROR_CANT_ACCESS_FILE;
    // A lease another program holds: the open would have waited for it.
    case EWOULDBLOCK:
      return ERROR_SHARING_VIOLATION;
    default:
      return ErrorFromErrno(error, ERROR_ACCESS_DENIED);
  }
}

// Converts a program's path; on failure sets the error the system gives for
// such a name and returns false.
bool HostPathOf(LPCSTR windowsPath, std::string* hostPath) {
  if (windowsPath == NULL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (WindowsPathLimited() && strlen(windowsPath) >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  if (plat_text::WindowsPathToHost(windowsPath, hostPath)) return true;
  std::string decoded;
  if (!Cp932ToUtf8Strict(windowsPath, strlen(windowsPath), &decoded))
    SetLastError(ERROR_INVALID_NAME);
  else
    SetLastError(ERROR_PATH_NOT_FOUND);
  return false;
}

// True when some handle of this layer holds the file open; such a file may
// not be deleted or renamed, whatever share mode it was opened with.
// Only regular files are handles' files: a FIFO or device is not opened to
// find out.
bool HeldOpen(const std::string& hostPath) {
  struct stat info;
  int fd = plat_files::OpenRegular(hostPath, O_RDONLY | O_NOFOLLOW, &info);
  if (fd < 0) return false;
  bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

bool SyncDirectory(const std::string& directory, DWORD* error) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *error = ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    return false;
  }
  bool ok = fsync(fd) == 0 || errno == EINVAL;
  if (!ok) *error = ErrorFromErrno(errno, ERROR_WRITE_FAULT);
  close(fd);
  return ok;
}

FILETIME FileTimeOf(const struct timespec& time) {
  const unsigned long long kEpochDifference = 11644473600ULL;  // 1601 to 1970 in seconds
  unsigned long long ticks =
      ((unsigned long long)time.tv_sec + kEpochDifference) * 10000000ULL + time.tv_nsec / 100;
  FILETIME result;
  result.dwLowDateTime = (DWORD)ticks;
  result.dwHighDateTime = (DWORD)(ticks >> 32);
  return result;
}

DWORD AttributesOf(const struct stat& info) {
  DWORD attributes = 0;
  if (S_ISDIR(info.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if ((info.st_mode & 0222) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

}  // namespace plat_kernel
