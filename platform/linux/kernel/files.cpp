// The calls on file handles: CreateFileA and ReadFile, WriteFile,
// FlushFileBuffers, SetEndOfFile, SetFilePointer, the handle's size and
// information, and its close.
//
// A handle is always on a regular file. A name that is a FIFO, a socket or
// a device is refused at once, as a folder is: the programs open files to
// read or write their bytes, and an open that waited for a FIFO's other end
// would stop the window for good.
//
// A handle that shares its file with nobody (share mode 0) and only reads
// reads ahead: while it is open no other opener can change the file, so
// the programs' one-byte reads are served from a buffer under the handle's
// lock, refilled when it is used up. Every other handle reads the file as it
// is now, as the system's do, so a file cut short behind it reads as ended
// where it was cut.
//
// Share mode 0 is an exclusive open: the handle holds flock(LOCK_EX) on the
// file for its life, so a second open, in this process or another one using
// this layer, fails with a sharing violation. Share modes that let others in
// hold LOCK_SH, which admits each other but not an exclusive holder.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/kernel/files_internal.h"
#include "platform/linux/plat_faults.h"
#include "platform/linux/plat_files.h"

namespace plat_kernel {
namespace {

// Big enough that a full list file comes in one or a few reads.
constexpr size_t kReadAheadBytes = 64 * 1024;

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

// The status of an open file's descriptor; false with the error set when
// fstat fails.
bool StatusOf(FileObject& file, struct stat* info) {
  std::lock_guard<std::mutex> hold(file.mutex);
  if (fstat(file.fd, info) == 0) return true;
  SetLastError(ErrorFromErrno(errno, ERROR_ACCESS_DENIED));
  return false;
}

}  // namespace

FileObject::~FileObject() {
  if (fd < 0) return;
  close(fd);
  if (canWrite) NoteWriterClosed();
}

bool FileObject::CloseOneHandle(DWORD* error) {
  std::lock_guard<std::mutex> hold(mutex);
  if (fd < 0) return true;
  int result = close(fd);
  int closeErrno = errno;
  fd = -1;
  if (canWrite) NoteWriterClosed();
  std::vector<unsigned char>().swap(ahead);
  aheadStart = aheadEnd = 0;
  // A delayed write error surfaces at close; the handle is gone either way.
  if (result != 0 && closeErrno != EINTR && written) {
    *error = ErrorFromErrno(closeErrno, ERROR_WRITE_FAULT);
    return false;
  }
  return true;
}

std::shared_ptr<FileObject> LookupFile(HANDLE handle) {
  std::shared_ptr<KernelObject> found = LookupHandle(handle);
  if (!found || found->kind != ObjectKind::File) return nullptr;
  return std::static_pointer_cast<FileObject>(found);
}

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
  if (wantWrite) NoteWriterOpened();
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

// The checks of WriteFile and SetEndOfFile (ReadFile makes them itself): a live file handle, no overlapped
// request, a buffer when bytes are asked for, and the access the open gave.
static std::shared_ptr<FileObject> FileForTransfer(HANDLE fileHandle, bool hasBuffer, DWORD bytes,
                                                   LPOVERLAPPED overlapped, bool writing) {
  std::shared_ptr<FileObject> file = LookupFile(fileHandle);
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

static bool LockIfFile(KernelObject* object) {
  if (object->kind != ObjectKind::File) return false;
  static_cast<FileObject*>(object)->mutex.lock();
  return true;
}

// The programs read their lists one byte per call: the handle is looked up
// and locked in one step, with no reference counted, and the read-ahead
// serves the byte.
BOOL WINAPI ReadFile(HANDLE fileHandle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
                     LPOVERLAPPED overlapped) {
  if (bytesRead != NULL) *bytesRead = 0;
  FileObject* file = static_cast<FileObject*>(LookupLocked(fileHandle, LockIfFile));
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::unique_lock<std::mutex> hold(file->mutex, std::adopt_lock);
  // The checks of FileForTransfer, in its order.
  if (overlapped != NULL || (buffer == NULL && bytesToRead != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!file->canRead) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Closed by another thread since this thread looked the handle up.
  if (file->fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  unsigned char* out = static_cast<unsigned char*>(buffer);
  if (file->readsAhead) {
    // A program's one-byte reads are served here, without entering the loop.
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
    }
    // A read of at least a buffer's worth goes straight to the caller.
    bool refill = file->readsAhead && bytesToRead - done < kReadAheadBytes;
    if (refill && file->ahead.empty()) file->ahead.resize(kReadAheadBytes);
    ssize_t got = refill ? read(file->fd, file->ahead.data(), kReadAheadBytes)
                         : read(file->fd, out + done, bytesToRead - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      // Report what arrived; the next read meets the error again.
      if (done > 0) break;
      SetLastError(ErrorFromErrno(error, ERROR_READ_FAULT));
      return FALSE;
    }
    if (got == 0) break;  // end of file: success with fewer bytes
    if (refill) {
      file->aheadStart = 0;
      file->aheadEnd = (size_t)got;
    } else {
      done += (size_t)got;
    }
  }
  if (bytesRead != NULL) *bytesRead = (DWORD)done;
  return TRUE;
}

BOOL WINAPI WriteFile(HANDLE fileHandle, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                      LPOVERLAPPED overlapped) {
  if (bytesWritten != NULL) *bytesWritten = 0;
  std::shared_ptr<FileObject> file =
      FileForTransfer(fileHandle, buffer != NULL, bytesToWrite, overlapped, true);
  if (!file) return FALSE;

  if (bytesToWrite == 0) return TRUE;
  std::lock_guard<std::mutex> hold(file->mutex);

  const unsigned char* in = static_cast<const unsigned char*>(buffer);
  // Bytes written over the file's own take no new room on the device.
  size_t overwritten = 0;
  if (DiskSpaceLimited()) {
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
  std::shared_ptr<FileObject> file = LookupFile(fileHandle);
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
  std::shared_ptr<FileObject> file = LookupFile(fileHandle);
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_FILE_SIZE;
  }
  struct stat info;
  if (!StatusOf(*file, &info)) return INVALID_FILE_SIZE;
  unsigned long long size = (unsigned long long)info.st_size;
  if (fileSizeHigh != NULL) *fileSizeHigh = (DWORD)(size >> 32);
  DWORD low = (DWORD)size;
  // A size whose low half reads as the failure value is told apart by the
  // error code.
  if (low == INVALID_FILE_SIZE) SetLastError(ERROR_SUCCESS);
  return low;
}

// Cuts the file at the handle's position (the start, for a handle that has
// neither read nor written).
BOOL WINAPI SetEndOfFile(HANDLE fileHandle) {
  std::shared_ptr<FileObject> file = FileForTransfer(fileHandle, true, 0, NULL, true);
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
  std::shared_ptr<FileObject> file = LookupFile(fileHandle);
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
  if (file->readsAhead) file->aheadStart = file->aheadEnd = 0;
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

BOOL WINAPI GetFileInformationByHandle(HANDLE fileHandle, LPBY_HANDLE_FILE_INFORMATION information) {
  std::shared_ptr<FileObject> file = LookupFile(fileHandle);
  if (!file || information == NULL) {
    SetLastError(file ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  struct stat info;
  if (!StatusOf(*file, &info)) return FALSE;
  information->dwFileAttributes = AttributesOf(info);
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

}  // extern "C"
