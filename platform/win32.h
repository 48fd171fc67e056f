// The one platform header of the application folders.
// On Windows it brings in the system's own headers; on Linux the layer's own
// declarations of the subset the programs use, one header per part of
// platform/linux, each opening with what it implements and leaves out.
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
#include "linux/win32/base.h"
#include "linux/win32/kernel.h"
#include "linux/win32/user.h"
#include "linux/win32/gdi.h"
#include "linux/win32/comdlg.h"
#include "linux/win32/mci.h"
#include "linux/win32/directmusic.h"
#endif
