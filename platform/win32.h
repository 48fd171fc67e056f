// The one platform header of the application folders.
// On Windows it brings in the system's own headers; on Linux it declares the
// subset of Win32 that the programs use, implemented by platform/linux.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <commdlg.h>
#include <mmsystem.h>
#include <process.h>
#include <objbase.h>
#include <dsound.h>
#include <dmusici.h>
#else
#include "linux/win32_decls.h"
#endif
