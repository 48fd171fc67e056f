// The kernel part (platform/linux/kernel): files, global memory, events,
// waits, the clock, threads and 8-bit strings.
//
// Implemented:
//  [x] CreateFileA on regular files, the four creation dispositions,
//      GENERIC_READ/GENERIC_WRITE; share mode 0 is an exclusive open that
//      holds other openers (of this layer) out with ERROR_SHARING_VIOLATION
//  [x] ReadFile, WriteFile (a full device gives ERROR_DISK_FULL),
//      FlushFileBuffers, GetFileSize, SetEndOfFile, CloseHandle
//  [x] DeleteFileA, MoveFileExA (replace existing, write through),
//      ReplaceFileA without a backup file
//  [x] SetFilePointer (32-bit distances), FindFirstFileA/FindNextFileA/
//      FindClose ('*' and '?' in the last part only), GetTempPathA
//  [x] GetFileAttributesA (folder, read-only), SetFileAttributesA (read-only;
//      the other attributes are accepted and not kept)
//  [x] FILE_ATTRIBUTE_TEMPORARY on a new file: the owner's alone until it
//      takes its name (MoveFileExA, ReplaceFileA)
//  [x] OutputDebugStringA (to standard error)
//  [x] GetFileInformationByHandle, GetFinalPathNameByHandleA (the normalized
//      name with a drive letter only)
//  [x] GetLastError/SetLastError per thread, the error codes below
//  [x] GlobalAlloc (fixed and moveable, GMEM_ZEROINIT), GlobalLock,
//      GlobalUnlock, GlobalFree
//  [x] CreateEventA (manual and auto reset, named events within the
//      process), SetEvent, WaitForSingleObject on events and threads
//  [x] Sleep, GetTickCount, _beginthread (its handle is released when the
//      thread ends, as the C runtime does)
//  [x] lstrcpyA, lstrlenA
//  [x] the process entry that calls the program's WinMain (entry/)
//
// Left out:
//  [ ] overlapped I/O: an OVERLAPPED pointer is refused with
//      ERROR_INVALID_PARAMETER
//  [ ] FIFOs, sockets, devices and folders as files: refused at once
//      (ERROR_CANT_ACCESS_FILE, a folder ERROR_ACCESS_DENIED), never waited on
//  [ ] security attributes, template files and file attribute flags but
//      FILE_ATTRIBUTE_TEMPORARY: accepted and ignored
//  [ ] events shared between processes, WaitForMultipleObjects, mutexes,
//      semaphores
//  [ ] every wide-character (W) function
#pragma once

#include "platform/linux/win32/base.h"

typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME;

typedef struct _BY_HANDLE_FILE_INFORMATION {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD dwVolumeSerialNumber;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD nNumberOfLinks;
  DWORD nFileIndexHigh;
  DWORD nFileIndexLow;
} BY_HANDLE_FILE_INFORMATION, *LPBY_HANDLE_FILE_INFORMATION;

#define MAX_PATH 260

typedef struct _OVERLAPPED OVERLAPPED, *LPOVERLAPPED;

typedef struct _WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
} WIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_READ_ATTRIBUTES 0x00000080u
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_SET_FILE_POINTER ((DWORD)0xFFFFFFFF)
#define INVALID_FILE_ATTRIBUTES ((DWORD)0xFFFFFFFF)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)

#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_WRITE_THROUGH 0x00000008
#define REPLACEFILE_WRITE_THROUGH 0x00000001
#define REPLACEFILE_IGNORE_MERGE_ERRORS 0x00000002
#define FILE_NAME_NORMALIZED 0x0
#define VOLUME_NAME_DOS 0x0

#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_WRITE_FAULT 29L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_HANDLE_DISK_FULL 39L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_DISK_FULL 112L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_NOT_SAME_DEVICE 17L
#define ERROR_READ_FAULT 30L
#define ERROR_FILE_EXISTS 80L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_INVALID_NAME 123L
#define ERROR_NOT_LOCKED 158L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_UNABLE_TO_REMOVE_REPLACED 1175L
#define ERROR_UNABLE_TO_MOVE_REPLACEMENT 1176L
#define ERROR_UNABLE_TO_MERGE_DATA 1177L
#define ERROR_CANT_ACCESS_FILE 1920L

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu


#ifdef __cplusplus
extern "C" {
#endif

// Opens regular files only, and never waits: a FIFO, socket or device gives
// ERROR_CANT_ACCESS_FILE, a folder ERROR_ACCESS_DENIED.
HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                          LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                          DWORD flagsAndAttributes, HANDLE templateFile);
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
                     LPOVERLAPPED overlapped);
BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                      LPOVERLAPPED overlapped);
BOOL WINAPI FlushFileBuffers(HANDLE file);
DWORD WINAPI GetFileSize(HANDLE file, LPDWORD fileSizeHigh);
BOOL WINAPI CloseHandle(HANDLE object);
BOOL WINAPI DeleteFileA(LPCSTR fileName);
BOOL WINAPI MoveFileExA(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags);
BOOL WINAPI ReplaceFileA(LPCSTR replacedFileName, LPCSTR replacementFileName,
                         LPCSTR backupFileName, DWORD flags, LPVOID exclude, LPVOID reserved);
BOOL WINAPI SetEndOfFile(HANDLE file);
DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod);
HANDLE WINAPI FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA found);
BOOL WINAPI FindNextFileA(HANDLE search, LPWIN32_FIND_DATAA found);
BOOL WINAPI FindClose(HANDLE search);
DWORD WINAPI GetTempPathA(DWORD bufferSize, LPSTR buffer);
DWORD WINAPI GetFileAttributesA(LPCSTR fileName);
BOOL WINAPI SetFileAttributesA(LPCSTR fileName, DWORD attributes);
void WINAPI OutputDebugStringA(LPCSTR text);
BOOL WINAPI GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information);
DWORD WINAPI GetFinalPathNameByHandleA(HANDLE file, LPSTR path, DWORD pathSize, DWORD flags);
DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD errorCode);

HGLOBAL WINAPI GlobalAlloc(UINT flags, size_t bytes);
LPVOID WINAPI GlobalLock(HGLOBAL memory);
BOOL WINAPI GlobalUnlock(HGLOBAL memory);
HGLOBAL WINAPI GlobalFree(HGLOBAL memory);

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState,
                           LPCSTR name);
BOOL WINAPI SetEvent(HANDLE event);
DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds);
void WINAPI Sleep(DWORD milliseconds);
DWORD WINAPI GetTickCount(void);

LPSTR WINAPI lstrcpyA(LPSTR destination, LPCSTR source);
int WINAPI lstrlenA(LPCSTR text);

// The program's entry, called by the layer's process entry with the command
// line and SW_SHOWDEFAULT; its result is the exit code.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                   int showCommand);

// The C runtime's thread start: the routine gets one argument, runs on a
// thread with the default stack, and the ending thread releases its handle.
uintptr_t _beginthread(void (*routine)(void*), unsigned stackSize, void* argument);

#ifdef __cplusplus
}
#endif
