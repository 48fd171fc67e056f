// The calls on files by name: DeleteFileA, MoveFileExA and ReplaceFileA,
// the read-only attribute, a handle's final path and the temporary folder.
//
// A new file made with FILE_ATTRIBUTE_TEMPORARY is the owner's alone (0600)
// from its first moment: a save's half-written bytes are never readable by
// anyone else, even after a crash. It gets the usual permissions (or, through
// ReplaceFileA, the replaced file's) only as it takes its final name.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/kernel/files_internal.h"
#include "platform/linux/plat_files.h"
#include "platform/linux/plat_text.h"

namespace plat_kernel {
namespace {

// The temporaries this process made that have not taken a name yet, by
// device and inode.
std::mutex g_temporariesMutex;
std::vector<std::pair<dev_t, ino_t>> g_temporaries;

// True, and forgotten, when `info` is one of the temporaries.
bool ForgetTemporary(const struct stat& info) {
  std::lock_guard<std::mutex> hold(g_temporariesMutex);
  for (size_t i = 0; i < g_temporaries.size(); i++) {
    if (g_temporaries[i].first == info.st_dev && g_temporaries[i].second == info.st_ino) {
      g_temporaries.erase(g_temporaries.begin() + (long)i);
      return true;
    }
  }
  return false;
}

// What a new file's permissions would be: 0666 less the umask, read from
// the process's status (umask() itself would change it for other threads).
mode_t NewFileMode() {
  mode_t mask = 022;
  FILE* status = fopen("/proc/self/status", "re");
  if (status != nullptr) {
    char line[256];
    while (fgets(line, sizeof line, status) != nullptr) {
      unsigned value;
      if (sscanf(line, "Umask: %o", &value) == 1) {
        mask = (mode_t)value;
        break;
      }
    }
    fclose(status);
  }
  return 0666 & ~mask;
}

const char kAccessAcl[] = "system.posix_acl_access";

// The names of a file's extended attributes; empty when it has none, or
// its file system keeps none.
std::vector<std::string> AttributeNames(const std::string& hostPath) {
  std::vector<std::string> names;
  std::vector<char> list;
  for (int attempt = 0; attempt < 4; attempt++) {
    ssize_t size = listxattr(hostPath.c_str(), NULL, 0);
    if (size <= 0) return names;
    list.resize((size_t)size);
    size = listxattr(hostPath.c_str(), list.data(), list.size());
    if (size < 0 && errno == ERANGE) continue;  // grew meanwhile
    if (size < 0) return names;
    for (size_t at = 0; at < (size_t)size;) {
      std::string name(list.data() + at);
      at += name.size() + 1;
      if (!name.empty()) names.push_back(name);
    }
    return names;
  }
  return names;
}

// One attribute's value; false when it cannot be read (gone, or not ours to read).
bool AttributeValue(const std::string& hostPath, const std::string& name, std::vector<char>* value) {
  for (int attempt = 0; attempt < 4; attempt++) {
    ssize_t size = getxattr(hostPath.c_str(), name.c_str(), NULL, 0);
    if (size < 0) return false;
    value->resize((size_t)size);
    if (size == 0) return true;
    size = getxattr(hostPath.c_str(), name.c_str(), value->data(), value->size());
    if (size >= 0) {
      value->resize((size_t)size);
      return true;
    }
    if (errno != ERANGE) return false;
  }
  return false;
}

// Whether an attribute that could not be set is one the replacement goes
// without: the file system keeps no such attribute, or it is one only a
// privileged process may set (security.*, trusted.*). The ACL and the
// user's own attributes are the file's, and losing them fails the merge.
bool GoesWithout(const std::string& name, int error) {
  if (error == ENOTSUP || error == EOPNOTSUPP) return true;
  bool users = name.compare(0, 5, "user.") == 0 || name == kAccessAcl;
  return !users && (error == EPERM || error == EACCES || error == EINVAL);
}

// The replacement (`fd`) gets the replaced file's extended attributes, its
// ACL entries among them, as the system's replacement keeps them; an ACL
// the replacement took from its folder's default and the replaced file had
// not goes. False with errno set when one that is the file's cannot be set.
bool KeepAttributes(const std::string& replaced, int fd) {
  bool hadAcl = false;
  for (const std::string& name : AttributeNames(replaced)) {
    std::vector<char> value;
    if (!AttributeValue(replaced, name, &value)) continue;  // not ours to read: the owner's to keep
    if (name == kAccessAcl) hadAcl = true;
    // The ACL and the security attributes are the replaced file's; others
    // the replacement has itself are its own, as named streams are.
    bool replaces = name == kAccessAcl || name.compare(0, 9, "security.") == 0;
    if (fsetxattr(fd, name.c_str(), value.data(), value.size(), replaces ? 0 : XATTR_CREATE) != 0 &&
        errno != EEXIST && !GoesWithout(name, errno))
      return false;
  }
  if (!hadAcl && fremovexattr(fd, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP &&
      errno != EOPNOTSUPP)
    return false;
  return true;
}

}  // namespace

void RememberTemporary(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) return;
  std::lock_guard<std::mutex> hold(g_temporariesMutex);
  g_temporaries.emplace_back(info.st_dev, info.st_ino);
}

}  // namespace plat_kernel

using namespace plat_kernel;

extern "C" {

BOOL WINAPI DeleteFileA(LPCSTR fileName) {
  std::string hostPath;
  if (!HostPathOf(fileName, &hostPath)) return FALSE;
  if (HeldOpen(hostPath)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  struct stat info;
  bool known = lstat(hostPath.c_str(), &info) == 0;
  if (unlink(hostPath.c_str()) != 0) {
    SetLastError(PathError(errno, hostPath));
    return FALSE;
  }
  if (known && S_ISREG(info.st_mode)) ForgetTemporary(info);
  return TRUE;
}

BOOL WINAPI MoveFileExA(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags) {
  std::string from, to;
  if (!HostPathOf(existingFileName, &from)) return FALSE;
  if (newFileName == NULL) {
    // Deletion at the next restart does not exist here.
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!HostPathOf(newFileName, &to)) return FALSE;

  struct stat info;
  if (lstat(from.c_str(), &info) != 0) {
    SetLastError(PathError(errno, from));
    return FALSE;
  }
  bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
  if (HeldOpen(from) || (replace && HeldOpen(to))) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }

  // A temporary taking its name gets a new file's permissions first.
  if (S_ISREG(info.st_mode) && ForgetTemporary(info)) {
    int fd = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || fchmod(fd, NewFileMode()) != 0) {
      int error = errno;
      if (fd >= 0) close(fd);
      std::lock_guard<std::mutex> hold(g_temporariesMutex);
      g_temporaries.emplace_back(info.st_dev, info.st_ino);
      SetLastError(ErrorFromErrno(error, ERROR_ACCESS_DENIED));
      return FALSE;
    }
    close(fd);
  }

  int result;
  if (replace) {
    struct stat target;
    if (lstat(to.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    result = rename(from.c_str(), to.c_str());
  } else {
    result = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // The file system cannot refuse atomically; look first.
      struct stat target;
      if (lstat(to.c_str(), &target) == 0) {
        errno = EEXIST;
        result = -1;
      } else {
        result = rename(from.c_str(), to.c_str());
      }
    }
  }
  if (result != 0) {
    int error = errno;
    SetLastError(error == ENOENT ? MissingError(to) : ErrorFromErrno(error, ERROR_ACCESS_DENIED));
    return FALSE;
  }

  if (flags & MOVEFILE_WRITE_THROUGH) {
    DWORD error = ERROR_SUCCESS;
    std::string toDirectory = ParentDirectory(to);
    std::string fromDirectory = ParentDirectory(from);
    bool ok = SyncDirectory(toDirectory, &error);
    if (ok && fromDirectory != toDirectory) ok = SyncDirectory(fromDirectory, &error);
    if (!ok) {
      SetLastError(error);
      return FALSE;
    }
  }
  return TRUE;
}

// ReplaceFileA: the replacement takes the replaced file's name and keeps
// what the system keeps of it: its permissions, its ACL entries and other
// extended attributes (those only a privileged process may set where this
// one may, none where the file system keeps none), and its owner and group
// where this process may set them (the superuser always, an owner for a
// group of its own). An ACL entry or user attribute that cannot be kept
// fails the replacement, the replaced file as it was. No backup file. A
// replaced name that is a symbolic link is replaced as a name, the link
// itself, as a rename does; callers that mean the link's target pass the
// target.
BOOL WINAPI ReplaceFileA(LPCSTR replacedFileName, LPCSTR replacementFileName,
                         LPCSTR backupFileName, DWORD flags, LPVOID exclude, LPVOID reserved) {
  if (backupFileName != NULL || exclude != NULL || reserved != NULL ||
      (flags & ~(DWORD)(REPLACEFILE_WRITE_THROUGH | REPLACEFILE_IGNORE_MERGE_ERRORS)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string replaced, replacement;
  if (!HostPathOf(replacedFileName, &replaced)) return FALSE;
  if (!HostPathOf(replacementFileName, &replacement)) return FALSE;

  struct stat old;
  if (stat(replaced.c_str(), &old) != 0) {
    SetLastError(PathError(errno, replaced));
    return FALSE;
  }
  struct stat fresh;
  if (lstat(replacement.c_str(), &fresh) != 0) {
    SetLastError(PathError(errno, replacement));
    return FALSE;
  }
  if (S_ISDIR(old.st_mode) || !S_ISREG(fresh.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // One open of the replacement both tells whether a handle holds it and
  // gives it the replaced file's owner and mode: on a slow disk every open
  // counts.
  struct stat opened;
  int fd = plat_files::OpenRegular(replacement, O_RDONLY | O_NOFOLLOW, &opened);
  if (fd < 0) {
    SetLastError(PathError(errno, replacement));
    return FALSE;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    close(fd);
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  if (HeldOpen(replaced)) {
    close(fd);
    SetLastError(ERROR_UNABLE_TO_REMOVE_REPLACED);
    return FALSE;
  }
  // Owner first: a change of owner clears the set-id bits that the mode
  // then puts back. An owner this process may not give is left as it is.
  if (fresh.st_uid != old.st_uid || fresh.st_gid != old.st_gid) {
    if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, (uid_t)-1, old.st_gid) != 0) {
    }
  }
  bool merged = KeepAttributes(replaced, fd);
  // The mode last: it agrees with the ACL's mask, which it sets.
  merged = fchmod(fd, old.st_mode & 07777) == 0 && merged;
  close(fd);
  ForgetTemporary(fresh);
  if (!merged && !(flags & REPLACEFILE_IGNORE_MERGE_ERRORS)) {
    SetLastError(ERROR_UNABLE_TO_MERGE_DATA);
    return FALSE;
  }

  if (rename(replacement.c_str(), replaced.c_str()) != 0) {
    SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
    return FALSE;
  }
  // The new name is made durable whatever the flags say, as a journaled
  // rename on the system's file system is.
  {
    DWORD error = ERROR_SUCCESS;
    bool ok = SyncDirectory(ParentDirectory(replaced), &error);
    if (ok && ParentDirectory(replacement) != ParentDirectory(replaced))
      ok = SyncDirectory(ParentDirectory(replacement), &error);
    if (!ok) {
      SetLastError(error);
      return FALSE;
    }
  }
  return TRUE;
}

// What a name's file is, as far as the system's attributes tell it here: a
// folder, read-only (no write permission for anyone), or neither.
DWORD WINAPI GetFileAttributesA(LPCSTR fileName) {
  std::string hostPath;
  if (!HostPathOf(fileName, &hostPath)) return INVALID_FILE_ATTRIBUTES;
  struct stat info;
  if (stat(hostPath.c_str(), &info) != 0) {
    SetLastError(PathError(errno, hostPath));
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attributes = 0;
  if (S_ISDIR(info.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if ((info.st_mode & 0222) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// Only read-only is kept: it takes the write permissions away, and clearing
// it gives the owner's back. The mode is left alone when it already agrees.
BOOL WINAPI SetFileAttributesA(LPCSTR fileName, DWORD attributes) {
  std::string hostPath;
  if (!HostPathOf(fileName, &hostPath)) return FALSE;
  struct stat info;
  if (stat(hostPath.c_str(), &info) != 0) {
    SetLastError(PathError(errno, hostPath));
    return FALSE;
  }
  bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  bool isReadOnly = (info.st_mode & 0222) == 0;
  if (readOnly == isReadOnly || S_ISDIR(info.st_mode)) return TRUE;
  mode_t mode = readOnly ? (info.st_mode & 07777 & ~(mode_t)0222) : ((info.st_mode & 07777) | 0200);
  if (chmod(hostPath.c_str(), mode) != 0) {
    SetLastError(ErrorFromErrno(errno, ERROR_ACCESS_DENIED));
    return FALSE;
  }
  return TRUE;
}

// The folder for temporary files: $TMPDIR when it is a folder, else /tmp,
// in the programs' form with its trailing backslash.
DWORD WINAPI GetTempPathA(DWORD bufferSize, LPSTR buffer) {
  const char* chosen = getenv("TMPDIR");
  struct stat info;
  if (chosen == nullptr || chosen[0] != '/' || stat(chosen, &info) != 0 || !S_ISDIR(info.st_mode))
    chosen = "/tmp";
  std::string windowsPath;
  if (!plat_text::HostPathToWindows(chosen, &windowsPath)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  if (windowsPath.empty() || windowsPath.back() != '\\') windowsPath += '\\';
  if (buffer == NULL || bufferSize <= windowsPath.size()) return (DWORD)windowsPath.size() + 1;
  memcpy(buffer, windowsPath.c_str(), windowsPath.size() + 1);
  return (DWORD)windowsPath.size();
}

// The path of the file itself, every symbolic link on the way resolved, in
// the system's form with its \\?\ prefix. Only the normalized name with a
// drive letter is offered.
DWORD WINAPI GetFinalPathNameByHandleA(HANDLE fileHandle, LPSTR path, DWORD pathSize, DWORD flags) {
  std::shared_ptr<FileObject> file = LookupFile(fileHandle);
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (flags != (FILE_NAME_NORMALIZED | VOLUME_NAME_DOS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string hostPath;
  {
    std::lock_guard<std::mutex> hold(file->mutex);
    struct stat info;
    if (fstat(file->fd, &info) != 0 || info.st_nlink == 0) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return 0;
    }
    std::string link = "/proc/self/fd/" + std::to_string(file->fd);
    std::vector<char> buffer(4096);
    ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
    if (length <= 0 || (size_t)length >= buffer.size()) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return 0;
    }
    hostPath.assign(buffer.data(), (size_t)length);
  }
  std::string windowsPath;
  if (!plat_text::HostPathToWindows(hostPath, &windowsPath)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  windowsPath = "\\\\?\\" + windowsPath;
  // Too small a buffer gets the size it needs, its NUL counted.
  if (path == NULL || pathSize <= windowsPath.size()) return (DWORD)windowsPath.size() + 1;
  memcpy(path, windowsPath.c_str(), windowsPath.size() + 1);
  return (DWORD)windowsPath.size();
}

}  // extern "C"
