// What the kernel's file calls share (files.cpp, file_names.cpp,
// file_paths.cpp, file_limits.cpp): the file object behind a handle, the
// errors and names of host paths, and the limits the test hooks set.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/kernel/kernel_objects.h"

namespace plat_kernel {

// An open file. Every call on it takes `mutex`, so that a handle shared by
// threads reads, writes and closes one call at a time.
struct FileObject : KernelObject {
  FileObject() : KernelObject(ObjectKind::File) {}
  ~FileObject() override;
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
};

// The file behind a handle; null for a handle that is no file's.
std::shared_ptr<FileObject> LookupFile(HANDLE handle);

// ---------------------------------------------------------------- file_paths.cpp
// What an errno means as the system's error code, `ioFault` for the rest.
DWORD ErrorFromErrno(int error, DWORD ioFault);
// The error the system gives for a name whose open or look failed.
DWORD PathError(int error, const std::string& hostPath);
// A name that is not there: a missing file or a missing folder on its way.
DWORD MissingError(const std::string& hostPath);
std::string ParentDirectory(const std::string& path);
// Converts a program's path; on failure sets the error the system gives for
// such a name and returns false.
bool HostPathOf(LPCSTR windowsPath, std::string* hostPath);
// True when some handle of this layer holds the file open.
bool HeldOpen(const std::string& hostPath);
// Makes the folder's names durable; false with *error set on failure.
bool SyncDirectory(const std::string& directory, DWORD* error);
// Times in 100 ns steps since 1601, as the system counts them.
FILETIME FileTimeOf(const struct timespec& time);
// The attributes the system shows for a file of this kind and mode.
DWORD AttributesOf(const struct stat& info);

// ---------------------------------------------------------------- file_names.cpp
// The temporaries this process made (FILE_ATTRIBUTE_TEMPORARY) that have not
// taken a name yet.
void RememberTemporary(int fd);

// ---------------------------------------------------------------- file_limits.cpp
// Takes up to `wanted` bytes of the disk space left (all of them without a
// limit); gives unused ones back.
size_t TakeDiskSpace(size_t wanted);
void ReturnDiskSpace(size_t unused);
bool DiskSpaceLimited();
bool WindowsPathLimited();
// Runs the tests' interlude, if any, keeping the last error.
void RunOpenInterlude(const char* windowsPath);

// ---------------------------------------------------------------- termination_signals.cpp
// Every open of a file for writing and every close of one: SIGTERM and
// SIGHUP wait while any is open (the first open sets their handlers).
void NoteWriterOpened();
void NoteWriterClosed();

}  // namespace plat_kernel
