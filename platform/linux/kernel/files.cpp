// Files: CreateFileA and the calls on file handles, DeleteFileA, MoveFileExA,
// ReplaceFileA, the handle's information and final path, the temporary
// folder, and the limits the test hooks set on them (disk space, the MAX_PATH
// limit, the open interlude).
//
// A new file made with FILE_ATTRIBUTE_TEMPORARY is the owner's alone (0600)
// from its first moment: a save's half-written bytes are never readable by
// anyone else, even after a crash. It gets the usual permissions (or, through
// ReplaceFileA, the replaced file's) only as it takes its final name.
//
// A handle is always on a regular file. A name that is a FIFO, a socket or
// a device is refused at once, as a folder is: the programs open files to
// read or write their bytes, and an open that waited for a FIFO's other end
// would stop the window for good.
//
// A handle that shares its file with nobody (share mode 0) and only reads
// reads ahead: while it is open no other opener can change the file, so
// the programs' one-byte reads are served from a buffer, refilled when it is
// used up. Every other handle reads the file as it is now, as the system's
// do, so a file cut short behind it reads as ended where it was cut.
//
// The thread that first reads such a handle owns its read-ahead: its reads
// that the buffer can serve take no lock and no atomic read-modify-write,
// only the owner flag below. Any other thread that reads the handle, or
// closes it, takes the ownership away for good (waiting for a read in
// flight) and from then on every read takes the handle's lock.
//
// Share mode 0 is an exclusive open: the handle holds flock(LOCK_EX) on the
// file for its life, so a second open, in this process or another one using
// this layer, fails with a sharing violation. Share modes that let others in
// hold LOCK_SH, which admits each other but not an exclusive holder.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <linux/membarrier.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/kernel/kernel_internal.h"
#include "platform/linux/kernel/kernel_objects.h"
#include "platform/linux/kernel/text_internal.h"
#include "platform/linux/plat_faults.h"
#include "platform/linux/plat_files.h"
#include "platform/linux/plat_text.h"

namespace plat_kernel {
namespace {

// Bytes that writes may still add before they fail as on a full device;
// negative for no limit.
std::atomic<long long> diskSpace(-1);

// The temporaries this process made that have not taken a name yet, by
// device and inode.
std::mutex temporariesMutex;
std::vector<std::pair<dev_t, ino_t>> temporaries;

void RememberTemporary(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) return;
  std::lock_guard<std::mutex> hold(temporariesMutex);
  temporaries.emplace_back(info.st_dev, info.st_ino);
}

// True, and forgotten, when `info` is one of the temporaries.
bool ForgetTemporary(const struct stat& info) {
  std::lock_guard<std::mutex> hold(temporariesMutex);
  for (size_t i = 0; i < temporaries.size(); i++) {
    if (temporaries[i].first == info.st_dev && temporaries[i].second == info.st_ino) {
      temporaries.erase(temporaries.begin() + (long)i);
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

// Tests may hold the programs to the system's MAX_PATH for file names.
std::atomic<bool> windowsPathLimit(false);

// The tests' look at each file while the program holds it just opened.
std::mutex openInterludeMutex;
std::function<void(const std::string&)> openInterlude;

void RunOpenInterlude(const char* windowsPath) {
  std::function<void(const std::string&)> interlude;
  {
    std::lock_guard<std::mutex> hold(openInterludeMutex);
    interlude = openInterlude;
  }
  if (!interlude) return;
  DWORD error = GetLastError();
  interlude(windowsPath);
  SetLastError(error);
}

struct FileObject : KernelObject {
  FileObject() : KernelObject(ObjectKind::File) {}
  ~FileObject() override {
    if (fd >= 0) close(fd);
  }
  bool CloseOneHandle(DWORD* error) override;

  std::mutex mutex;
  int fd = -1;
  bool canRead = false;
  bool canWrite = false;
  bool written = false;
  // The folder of a name this handle's open made, until a flush makes the
  // name as durable as the bytes.
  std::string createdIn;
  // Read-ahead of exclusive read-only handles: ahead[aheadStart, aheadEnd)
  // are the next bytes of the file; the descriptor's offset is past them.
  bool readsAhead = false;
  std::vector<unsigned char> ahead;
  size_t aheadStart = 0;
  size_t aheadEnd = 0;
  // The read-ahead's owner (a ThreadToken), kNoOwner before the first read,
  // kRevoked once another thread has come. The read-ahead is the lock
  // holder's, except while `ownerInside` is set by an owner that has seen
  // itself still the owner.
  std::atomic<uint64_t> owner{0};
  std::atomic<bool> ownerInside{false};
  // How the owner's entry is ordered against a revocation: by the process's
  // membarrier (the owner then stores and loads plainly) or, without it, by
  // sequentially consistent atomics. Set with `owner`, under the lock.
  bool ownerUsesMembarrier = false;
};

constexpr uint64_t kNoOwner = 0;
constexpr uint64_t kRevoked = ~(uint64_t)0;

// This thread's token as a read-ahead owner; 0 until it first reads.
__thread uint64_t threadToken;
std::atomic<uint64_t> nextThreadToken{1};

uint64_t ThreadToken() {
  if (threadToken == 0) threadToken = nextThreadToken.fetch_add(1, std::memory_order_relaxed);
  return threadToken;
}

// The owner's stores and loads need no fence of their own when a revocation
// forces one on every thread of the process. ThreadSanitizer cannot see that
// ordering, so its builds use the atomics' own.
bool RegisterMembarrier() {
#if defined(__SANITIZE_THREAD__)
  return false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
  return false;
#endif
#endif
  long commands = syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
  if (commands < 0 || (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) return false;
  return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}

// Registered while the process is still one thread, before main: once it has
// more, the kernel makes the registration wait for a grace period, tens of
// milliseconds that the first list opened would show. Until it is set, an
// owner uses the atomics' ordering.
const bool membarrierRegistered = RegisterMembarrier();

// The owner's way in: true when it may use the read-ahead without the lock,
// until LeaveOwned.
inline bool EnterOwned(FileObject* file, uint64_t token) {
  if (file->ownerUsesMembarrier) {
    file->ownerInside.store(true, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (file->owner.load(std::memory_order_relaxed) == token) return true;
  } else {
    file->ownerInside.store(true, std::memory_order_seq_cst);
    if (file->owner.load(std::memory_order_seq_cst) == token) return true;
  }
  file->ownerInside.store(false, std::memory_order_release);
  return false;
}

inline void LeaveOwned(FileObject* file) { file->ownerInside.store(false, std::memory_order_release); }

// With the file's lock held: the read-ahead becomes the lock holder's for
// good, once a read of the owner's still in flight has ended.
void RevokeOwner(FileObject* file) {
  uint64_t owner = file->owner.load(std::memory_order_relaxed);
  if (owner == kRevoked) return;
  file->owner.store(kRevoked, std::memory_order_seq_cst);
  // The owner is this thread or none: nothing can be in flight.
  if (owner == kNoOwner || owner == threadToken) return;
  if (file->ownerUsesMembarrier &&
      syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0 &&
      syscall(SYS_membarrier, MEMBARRIER_CMD_GLOBAL, 0, 0) != 0) {
    // Registered for it, the call cannot fail; were it to, the owner's
    // reads could no longer be told from this thread's.
    fprintf(stderr, "file handles: membarrier failed: %s\n", strerror(errno));
    abort();
  }
  while (file->ownerInside.load(std::memory_order_seq_cst)) std::this_thread::yield();
}

// With the file's lock held, before a read touches the read-ahead: the
// first reader becomes its owner; any other takes it away.
void ClaimOrRevoke(FileObject* file) {
  uint64_t owner = file->owner.load(std::memory_order_relaxed);
  uint64_t token = ThreadToken();
  if (owner == token || owner == kRevoked) return;
  if (owner != kNoOwner) {
    RevokeOwner(file);
    return;
  }
  file->ownerUsesMembarrier = membarrierRegistered;
  file->owner.store(token, std::memory_order_seq_cst);
}

// Big enough that a full list file comes in one or a few reads.
constexpr size_t kReadAheadBytes = 64 * 1024;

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
  if (windowsPathLimit.load() && strlen(windowsPath) >= MAX_PATH) {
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

bool FileObject::CloseOneHandle(DWORD* error) {
  std::lock_guard<std::mutex> hold(mutex);
  if (fd < 0) return true;
  // The buffer goes now; an owner still reading from it must be done first.
  if (readsAhead) RevokeOwner(this);
  int result = close(fd);
  int closeErrno = errno;
  fd = -1;
  // Another thread's recent look-up may keep the object a little longer.
  std::vector<unsigned char>().swap(ahead);
  aheadStart = aheadEnd = 0;
  // A delayed write error surfaces at close; the handle is gone either way.
  if (result != 0 && closeErrno != EINTR && written) {
    *error = ErrorFromErrno(closeErrno, ERROR_WRITE_FAULT);
    return false;
  }
  return true;
}

// The file behind a handle, valid for this thread until its next look-up.
FileObject* LookupFile(HANDLE handle) {
  KernelObject* found = LookupHandleFast(handle);
  if (found == nullptr || found->kind != ObjectKind::File) return nullptr;
  return static_cast<FileObject*>(found);
}

// Takes up to `wanted` bytes of the remaining disk space.
size_t TakeDiskSpace(size_t wanted) {
  long long current = diskSpace.load();
  for (;;) {
    if (current < 0) return wanted;
    long long granted = (long long)wanted < current ? (long long)wanted : current;
    if (diskSpace.compare_exchange_weak(current, current - granted)) return (size_t)granted;
  }
}

void ReturnDiskSpace(size_t unused) {
  if (unused == 0) return;
  long long current = diskSpace.load();
  while (current >= 0 && !diskSpace.compare_exchange_weak(current, current + (long long)unused)) {
  }
}

bool IsSymbolicLink(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Opens the host file for the disposition; sets *existed when the file was
// there before. Only a regular file is opened, and no open waits. Returns -1
// with errno set on failure (see plat_files::OpenRegular).
int OpenForDisposition(const std::string& path, int access, DWORD disposition, mode_t mode,
                       bool* existed) {
  const int common = O_CLOEXEC | O_NOCTTY;
  struct stat info;
  *existed = false;
  if (disposition == OPEN_EXISTING) {
    *existed = true;
    return plat_files::OpenRegular(path, access, &info);
  }
  // O_EXCL fails on every name that is there, whatever it is, so what it
  // opens is always a new regular file.
  if (disposition == CREATE_NEW) return open(path.c_str(), access | common | O_CREAT | O_EXCL, mode);
  // CREATE_ALWAYS and OPEN_ALWAYS: find out whether the file was there, so
  // that the caller can say so, and never truncate at open (the lock comes
  // first).
  for (int attempt = 0; attempt < 16; attempt++) {
    int fd = open(path.c_str(), access | common | O_CREAT | O_EXCL, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
    fd = plat_files::OpenRegular(path, access, &info);
    if (fd >= 0) {
      *existed = true;
      return fd;
    }
    if (errno != ENOENT) return fd;
    // A symbolic link whose target is missing: the target is made, as
    // opening through the link for writing does. Without waiting, should the
    // name have turned into a FIFO meanwhile: the caller refuses what is no
    // regular file.
    if (IsSymbolicLink(path)) return open(path.c_str(), access | common | O_CREAT | O_NONBLOCK, mode);
    // Deleted between the two opens: try again.
  }
  errno = EEXIST;
  return -1;
}

}  // namespace
}  // namespace plat_kernel

using namespace plat_kernel;

extern "C" {

HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                          LPSECURITY_ATTRIBUTES, DWORD creationDisposition,
                          DWORD flagsAndAttributes, HANDLE templateFile) {
  (void)templateFile;
  std::string hostPath;
  if (!HostPathOf(fileName, &hostPath)) return INVALID_HANDLE_VALUE;
  if (creationDisposition < CREATE_NEW || creationDisposition > OPEN_ALWAYS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  bool wantRead = (desiredAccess & GENERIC_READ) != 0;
  bool wantWrite = (desiredAccess & GENERIC_WRITE) != 0;
  bool truncates = creationDisposition == CREATE_ALWAYS;
  int access = O_RDONLY;
  // Replacing a file's contents needs write access to it, as on the system.
  if (wantWrite || truncates) access = (wantRead || truncates) ? O_RDWR : O_WRONLY;

  bool existed = false;
  bool temporary = (flagsAndAttributes & FILE_ATTRIBUTE_TEMPORARY) != 0;
  int fd = OpenForDisposition(hostPath, access, creationDisposition, temporary ? 0600 : 0666,
                              &existed);
  if (fd < 0) {
    int error = errno;
    if (error == EEXIST && creationDisposition == CREATE_NEW)
      SetLastError(ERROR_FILE_EXISTS);
    else
      SetLastError(PathError(error, hostPath));
    return INVALID_HANDLE_VALUE;
  }

  struct stat info;
  // A file without write permission is read-only: refused for writing even
  // to the superuser, as the read-only attribute is.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      (existed && access != O_RDONLY && (info.st_mode & 0222) == 0)) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }

  int lockKind = shareMode == 0 ? LOCK_EX : LOCK_SH;
  if (flock(fd, lockKind | LOCK_NB) != 0) {
    int error = errno;
    // File systems without locks still open; everything else is refused.
    if (error == EWOULDBLOCK || (error != ENOLCK && error != EINVAL && error != ENOSYS)) {
      close(fd);
      SetLastError(error == EWOULDBLOCK ? ERROR_SHARING_VIOLATION
                                        : ErrorFromErrno(error, ERROR_ACCESS_DENIED));
      return INVALID_HANDLE_VALUE;
    }
  }

  if (truncates && existed && ftruncate(fd, 0) != 0) {
    int error = errno;
    close(fd);
    SetLastError(ErrorFromErrno(error, ERROR_ACCESS_DENIED));
    return INVALID_HANDLE_VALUE;
  }

  if (temporary && !existed) RememberTemporary(fd);
  auto file = std::make_shared<FileObject>();
  file->fd = fd;
  file->canRead = wantRead;
  file->canWrite = wantWrite;
  file->readsAhead = shareMode == 0 && wantRead && !wantWrite;
  if (!existed) file->createdIn = ParentDirectory(hostPath);
  HANDLE handle = InsertHandle(file);
  // The system tells a caller that CREATE_ALWAYS or OPEN_ALWAYS met a file.
  bool reportExisting =
      existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS);
  SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  RunOpenInterlude(fileName);
  return handle;
}

// The checks ReadFile and WriteFile share: a live file handle, no overlapped
// request, a buffer when bytes are asked for, and the access the open gave.
static FileObject* FileForTransfer(HANDLE fileHandle, bool hasBuffer, DWORD bytes,
                                                   LPOVERLAPPED overlapped, bool writing) {
  FileObject* file = LookupFile(fileHandle);
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (overlapped != NULL || (!hasBuffer && bytes != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!(writing ? file->canWrite : file->canRead)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return file;
}

// Every read but the owner's that its read-ahead serves.
__attribute__((noinline)) static BOOL ReadFileLocked(HANDLE fileHandle, LPVOID buffer,
                                                     DWORD bytesToRead, LPDWORD bytesRead,
                                                     LPOVERLAPPED overlapped) {
  if (bytesRead != NULL) *bytesRead = 0;
  FileObject* file = FileForTransfer(fileHandle, buffer != NULL, bytesToRead, overlapped, false);
  if (!file) return FALSE;

  std::lock_guard<std::mutex> hold(file->mutex);
  // Closed by another thread since this thread looked the handle up.
  if (file->fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  unsigned char* out = static_cast<unsigned char*>(buffer);
  if (file->readsAhead) {
    ClaimOrRevoke(file);
    // Served from the read-ahead without entering the loop.
    if (file->aheadEnd - file->aheadStart >= bytesToRead) {
      if (bytesToRead > 0) memcpy(out, file->ahead.data() + file->aheadStart, bytesToRead);
      file->aheadStart += bytesToRead;
      if (bytesRead != NULL) *bytesRead = bytesToRead;
      return TRUE;
    }
  }
  size_t done = 0;
  while (done < bytesToRead) {
    if (file->readsAhead) {
      size_t buffered = file->aheadEnd - file->aheadStart;
      if (buffered > 0) {
        size_t take = buffered < bytesToRead - done ? buffered : bytesToRead - done;
        memcpy(out + done, file->ahead.data() + file->aheadStart, take);
        file->aheadStart += take;
        done += take;
        continue;
      }
      // A read of at least a buffer's worth goes straight to the caller.
      if (bytesToRead - done < kReadAheadBytes) {
        if (file->ahead.empty()) file->ahead.resize(kReadAheadBytes);
        ssize_t got = read(file->fd, file->ahead.data(), kReadAheadBytes);
        if (got < 0) {
          if (errno == EINTR) continue;
          int error = errno;
          if (done > 0) break;
          SetLastError(ErrorFromErrno(error, ERROR_READ_FAULT));
          return FALSE;
        }
        if (got == 0) break;
        file->aheadStart = 0;
        file->aheadEnd = (size_t)got;
        continue;
      }
    }
    ssize_t got = read(file->fd, out + done, bytesToRead - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      // Report what arrived; the next read meets the error again.
      if (done > 0) break;
      SetLastError(ErrorFromErrno(error, ERROR_READ_FAULT));
      return FALSE;
    }
    if (got == 0) break;  // end of file: success with fewer bytes
    done += (size_t)got;
  }
  if (bytesRead != NULL) *bytesRead = (DWORD)done;
  return TRUE;
}

// The common case of a program that reads a byte at a time, on the thread
// that owns the read-ahead: served from the buffer with a few loads and
// stores, no lock. Kept small, so that it needs no stack frame: a handle
// this thread did not look up last and reads of more than a byte go the
// long way. Only read-only handles have an owner, so the access needs no
// check here.
BOOL WINAPI ReadFile(HANDLE fileHandle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
                     LPOVERLAPPED overlapped) {
  uint64_t token = threadToken;
  KernelObject* found = RecentObject(fileHandle);
  if (found != nullptr && found->kind == ObjectKind::File && token != kNoOwner &&
      bytesToRead == 1 && buffer != NULL && overlapped == NULL) {
    FileObject* file = static_cast<FileObject*>(found);
    if (file->owner.load(std::memory_order_relaxed) == token && EnterOwned(file, token)) {
      size_t start = file->aheadStart;
      if (start < file->aheadEnd) {
        *static_cast<unsigned char*>(buffer) = file->ahead[start];
        file->aheadStart = start + 1;
        LeaveOwned(file);
        if (bytesRead != NULL) *bytesRead = 1;
        return TRUE;
      }
      LeaveOwned(file);
    }
  }
  return ReadFileLocked(fileHandle, buffer, bytesToRead, bytesRead, overlapped);
}

BOOL WINAPI WriteFile(HANDLE fileHandle, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                      LPOVERLAPPED overlapped) {
  if (bytesWritten != NULL) *bytesWritten = 0;
  FileObject* file =
      FileForTransfer(fileHandle, buffer != NULL, bytesToWrite, overlapped, true);
  if (!file) return FALSE;

  if (bytesToWrite == 0) return TRUE;
  std::lock_guard<std::mutex> hold(file->mutex);

  const unsigned char* in = static_cast<const unsigned char*>(buffer);
  // Bytes written over the file's own take no new room on the device.
  size_t overwritten = 0;
  if (diskSpace.load() >= 0) {
    struct stat info;
    off_t position = lseek(file->fd, 0, SEEK_CUR);
    if (position >= 0 && fstat(file->fd, &info) == 0 && info.st_size > position)
      overwritten = (size_t)(info.st_size - position) < bytesToWrite
                        ? (size_t)(info.st_size - position)
                        : bytesToWrite;
  }
  size_t taken = overwritten + TakeDiskSpace(bytesToWrite - overwritten);
  size_t allowed = taken;
  size_t done = 0;
  DWORD error = ERROR_SUCCESS;
  while (done < allowed) {
    ssize_t put = write(file->fd, in + done, allowed - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      error = ErrorFromErrno(errno, ERROR_WRITE_FAULT);
      break;
    }
    if (put == 0) {
      error = ERROR_DISK_FULL;
      break;
    }
    done += (size_t)put;
  }
  size_t grownBy = done > overwritten ? done - overwritten : 0;
  ReturnDiskSpace(taken - overwritten - grownBy);
  if (done > 0) file->written = true;
  if (bytesWritten != NULL) *bytesWritten = (DWORD)done;
  if (error == ERROR_SUCCESS && done < bytesToWrite) error = ERROR_DISK_FULL;
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE fileHandle) {
  FileObject* file = LookupFile(fileHandle);
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!file->canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  std::lock_guard<std::mutex> hold(file->mutex);
  // File systems that cannot sync have nothing to flush.
  if (fsync(file->fd) != 0 && errno != EINVAL && errno != EROFS) {
    SetLastError(ErrorFromErrno(errno, ERROR_WRITE_FAULT));
    return FALSE;
  }
  // A new file's name is kept with its bytes, as a journaling file system
  // keeps it.
  if (!file->createdIn.empty()) {
    DWORD error = ERROR_SUCCESS;
    if (!SyncDirectory(file->createdIn, &error)) {
      SetLastError(error);
      return FALSE;
    }
    file->createdIn.clear();
  }
  return TRUE;
}

DWORD WINAPI GetFileSize(HANDLE fileHandle, LPDWORD fileSizeHigh) {
  FileObject* file = LookupFile(fileHandle);
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_FILE_SIZE;
  }
  struct stat info;
  {
    std::lock_guard<std::mutex> hold(file->mutex);
    if (fstat(file->fd, &info) != 0) {
      SetLastError(ErrorFromErrno(errno, ERROR_ACCESS_DENIED));
      return INVALID_FILE_SIZE;
    }
  }
  unsigned long long size = (unsigned long long)info.st_size;
  if (fileSizeHigh != NULL) *fileSizeHigh = (DWORD)(size >> 32);
  DWORD low = (DWORD)size;
  // A size whose low half reads as the failure value is told apart by the
  // error code.
  if (low == INVALID_FILE_SIZE) SetLastError(ERROR_SUCCESS);
  return low;
}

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
      std::lock_guard<std::mutex> hold(temporariesMutex);
      temporaries.emplace_back(info.st_dev, info.st_ino);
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
// what the system keeps of it: its permissions, and its owner and group where
// this process may set them (the superuser always, an owner for a group of
// its own). No backup file. A replaced name that is a symbolic link is
// replaced as a name, the link itself, as a rename does; callers that mean
// the link's target pass the target.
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
  bool merged = fchmod(fd, old.st_mode & 07777) == 0;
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

// Cuts the file at the handle's position (the start, for a handle that has
// neither read nor written).
BOOL WINAPI SetEndOfFile(HANDLE fileHandle) {
  FileObject* file = FileForTransfer(fileHandle, true, 0, NULL, true);
  if (!file) return FALSE;
  // Tests make it fail as a device that refuses the change would.
  if (plat_faults::ShouldFail(plat_faults::Fault::SetEndOfFile)) {
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  std::lock_guard<std::mutex> hold(file->mutex);
  off_t position = lseek(file->fd, 0, SEEK_CUR);
  if (position < 0 || ftruncate(file->fd, position) != 0) {
    SetLastError(ErrorFromErrno(errno, ERROR_WRITE_FAULT));
    return FALSE;
  }
  file->written = true;
  return TRUE;
}

// Moves the handle's position; distances past 32 bits are refused, as the
// programs' files are far smaller.
DWORD WINAPI SetFilePointer(HANDLE fileHandle, LONG distance, LONG* distanceHigh,
                            DWORD moveMethod) {
  FileObject* file = LookupFile(fileHandle);
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_SET_FILE_POINTER;
  }
  int whence = moveMethod == FILE_BEGIN ? SEEK_SET
               : moveMethod == FILE_CURRENT ? SEEK_CUR
               : moveMethod == FILE_END ? SEEK_END
                                       : -1;
  long long high = distanceHigh != NULL ? *distanceHigh : (distance < 0 ? -1 : 0);
  if (whence < 0 || (high != 0 && high != -1)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  std::lock_guard<std::mutex> hold(file->mutex);
  off_t offset = (off_t)distance;
  // The read-ahead's bytes are past the caller's position.
  if (file->readsAhead && whence == SEEK_CUR)
    offset -= (off_t)(file->aheadEnd - file->aheadStart);
  if (file->readsAhead) {
    RevokeOwner(file);
    file->aheadStart = file->aheadEnd = 0;
  }
  off_t position = lseek(file->fd, offset, whence);
  if (position < 0 || position > (off_t)0x7FFFFFFF) {
    SetLastError(position < 0 ? ErrorFromErrno(errno, ERROR_INVALID_PARAMETER)
                              : ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh != NULL) *distanceHigh = 0;
  SetLastError(ERROR_SUCCESS);
  return (DWORD)position;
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

// Without a debugger to hear it, the text goes to standard error.
void WINAPI OutputDebugStringA(LPCSTR text) {
  if (text == NULL) return;
  std::string line = plat_text::Cp932ToUtf8(text);
  if (line.empty() || line.back() != '\n') line += '\n';
  fputs(line.c_str(), stderr);
}

// Times are in 100 ns steps since 1601, as the system counts them.
static FILETIME FileTimeOf(const struct timespec& time) {
  const unsigned long long kEpochDifference = 11644473600ULL;  // 1601 to 1970 in seconds
  unsigned long long ticks =
      ((unsigned long long)time.tv_sec + kEpochDifference) * 10000000ULL + time.tv_nsec / 100;
  FILETIME result;
  result.dwLowDateTime = (DWORD)ticks;
  result.dwHighDateTime = (DWORD)(ticks >> 32);
  return result;
}

BOOL WINAPI GetFileInformationByHandle(HANDLE fileHandle, LPBY_HANDLE_FILE_INFORMATION information) {
  FileObject* file = LookupFile(fileHandle);
  if (!file || information == NULL) {
    SetLastError(file ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  struct stat info;
  {
    std::lock_guard<std::mutex> hold(file->mutex);
    if (fstat(file->fd, &info) != 0) {
      SetLastError(ErrorFromErrno(errno, ERROR_ACCESS_DENIED));
      return FALSE;
    }
  }
  DWORD attributes = 0;
  if (S_ISDIR(info.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if ((info.st_mode & 0222) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  information->dwFileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  // No birth time here: the last change of the file's record stands in.
  information->ftCreationTime = FileTimeOf(info.st_ctim);
  information->ftLastAccessTime = FileTimeOf(info.st_atim);
  information->ftLastWriteTime = FileTimeOf(info.st_mtim);
  information->dwVolumeSerialNumber = (DWORD)info.st_dev;
  unsigned long long size = S_ISREG(info.st_mode) ? (unsigned long long)info.st_size : 0;
  information->nFileSizeHigh = (DWORD)(size >> 32);
  information->nFileSizeLow = (DWORD)size;
  information->nNumberOfLinks = (DWORD)info.st_nlink;
  information->nFileIndexHigh = (DWORD)((unsigned long long)info.st_ino >> 32);
  information->nFileIndexLow = (DWORD)info.st_ino;
  return TRUE;
}

// The path of the file itself, every symbolic link on the way resolved, in
// the system's form with its \\?\ prefix. Only the normalized name with a
// drive letter is offered.
DWORD WINAPI GetFinalPathNameByHandleA(HANDLE fileHandle, LPSTR path, DWORD pathSize, DWORD flags) {
  FileObject* file = LookupFile(fileHandle);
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

namespace plat_kernel {

void SetDiskSpace(long long bytes) { diskSpace.store(bytes < 0 ? -1 : bytes); }

void SetWindowsPathLimit(bool on) { windowsPathLimit.store(on); }

void SetOpenInterlude(const std::function<void(const std::string&)>& interlude) {
  std::lock_guard<std::mutex> hold(openInterludeMutex);
  openInterlude = interlude;
}

void ResetFileLimits() {
  diskSpace.store(-1);
  windowsPathLimit.store(false);
  std::lock_guard<std::mutex> hold(openInterludeMutex);
  openInterlude = nullptr;
}

}  // namespace plat_kernel
