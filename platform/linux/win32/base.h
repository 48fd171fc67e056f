// What every part's declarations share: the base types, the handle types
// (opaque pointers to the layer's own objects), POINT and RECT, and the
// calling-convention words, which mean nothing on this system.
//
// Our own declarations, written from what the programs use. Values are the
// platform's published constants; layouts keep the field order the programs
// fill in. Pointer-sized fields are native here, so structure sizes differ
// from the 32-bit system; the layer accepts the 32-bit sizes the programs
// pass (for example OPENFILENAME_SIZE_VERSION_400A) as well as sizeof.
//
// Left out:
//  [ ] wide-character (W) types beyond WCHAR, TCHAR and UNICODE switching:
//      the programs are 8-bit throughout
//  [ ] the 32-bit pointer sizes: a structure's sizeof is this system's
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int64_t LONGLONG;
typedef int64_t REFERENCE_TIME;
typedef uint32_t UINT;
typedef int INT;
typedef char CHAR;
typedef uint16_t WCHAR;
typedef void VOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef LONG* LPLONG;
typedef uintptr_t UINT_PTR;
typedef intptr_t INT_PTR;
typedef uintptr_t ULONG_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef DWORD COLORREF;
typedef WORD ATOM;
typedef LONG HRESULT;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define WINAPI
#define CALLBACK
#define APIENTRY
#define STDMETHODCALLTYPE

#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)((c) & 0xff))
#define GetGValue(c) ((BYTE)(((c) >> 8) & 0xff))
#define GetBValue(c) ((BYTE)(((c) >> 16) & 0xff))

// Handles are opaque pointers to the layer's own objects.
struct PlatObject;
struct PlatWindow;
typedef void* HANDLE;
typedef struct PlatWindow* HWND;
typedef struct PlatObject* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct PlatObject* HMENU;
typedef struct PlatObject* HDC;
typedef struct PlatObject* HGDIOBJ;
typedef HGDIOBJ HBRUSH;
typedef HGDIOBJ HFONT;
typedef struct PlatObject* HICON;
typedef HICON HCURSOR;
typedef HANDLE HGLOBAL;

#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT;

typedef struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT;
