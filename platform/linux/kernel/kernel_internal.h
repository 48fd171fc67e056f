// platform/linux/kernel: the layer's kernel part (files, memory, handles, events, threads, text, faults).
// May include: platform/linux/win32/*.h, platform/linux/plat_*.h, the C and C++ and host system headers.
//
// What the kernel part offers the test hooks (platform/linux/testhooks)
// beside the Win32 calls: the limits and looks a test puts on files, and the
// test clock. The state lives here, with the calls it changes; the programs
// never set any of it.
#pragma once

#include <functional>
#include <string>

#include "platform/linux/win32/kernel.h"

namespace plat_kernel {

// ---------------------------------------------------------------- files (files.cpp)
// Bytes that writes may still add before they fail as on a full device
// (negative: no limit).
void SetDiskSpace(long long bytes);
// Holds file names to the system's MAX_PATH.
void SetWindowsPathLimit(bool on);
// Runs after every successful CreateFileA with the name as the program gave
// it (empty: none).
void SetOpenInterlude(const std::function<void(const std::string& windowsPath)>& interlude);
// No disk limit, no path limit, no interlude.
void ResetFileLimits();

// ---------------------------------------------------------------- clock (threads.cpp)
// While on, Sleep on the thread that set it returns at once and moves the
// layer's clock on (see testhooks::SetTestClock).
void SetTestClock(const std::function<void(DWORD milliseconds)>& step, bool on);
unsigned long long TestClockMilliseconds();

}  // namespace plat_kernel
