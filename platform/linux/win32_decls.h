// Our own declarations of the Win32 subset that the Sonrel programs call,
// written from what the programs use. Values are the platform's published
// constants; layouts keep the field order the programs fill in. Pointer-sized
// fields are native here, so structure sizes differ from the 32-bit system;
// the layer accepts the 32-bit sizes the programs pass (for example
// OPENFILENAME_SIZE_VERSION_400A) as well as sizeof.
#pragma once

#include <stddef.h>
#include <stdint.h>

// ---------------------------------------------------------------- base types
typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
// Fixed at 32 bits on purpose: the native long of 64-bit Linux has 64 bits, which would change
// structure layouts, wraparound and the sign test on HRESULT.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int64_t LONGLONG;
typedef int64_t REFERENCE_TIME;
typedef uint32_t UINT;
typedef int INT;
typedef char CHAR;
// UTF-16 units of 16 bits. wchar_t has 32 bits on Linux, so L"" literals and the wcs functions do
// not fit arrays of this type.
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
// The mask keeps bits 16 to 31 even when the argument is 64 bits wide. The result is unsigned, so
// a signed half needs a cast: 0xFF88 reads as 65416 until it is cast to a 16-bit signed type,
// which gives -120.
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
// Red goes in the lowest byte: RGB(255, 128, 0) is 0x000080FF. Each part is cut to 8 bits first,
// so 256 becomes 0 instead of spilling into the next colour.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)((c) & 0xff))
#define GetGValue(c) ((BYTE)(((c) >> 8) & 0xff))
#define GetBValue(c) ((BYTE)(((c) >> 16) & 0xff))

// Handles are opaque pointers to the layer's own objects.
struct PlatObject;
// Windows have a tag of their own, so the compiler rejects an HWND where an HDC is wanted. The
// handles built on PlatObject share one pointer type, and a mix-up among those compiles silently.
struct PlatWindow;
typedef void* HANDLE;
typedef struct PlatWindow* HWND;
typedef struct PlatObject* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct PlatObject* HMENU;
typedef struct PlatObject* HDC;
typedef struct PlatObject* HGDIOBJ;
// Brushes and fonts are the same type as HGDIOBJ, so SelectObject and DeleteObject take either
// without a cast, and the object SelectObject returns can be stored back as either.
typedef HGDIOBJ HBRUSH;
typedef HGDIOBJ HFONT;
typedef struct PlatObject* HICON;
typedef HICON HCURSOR;
typedef HANDLE HGLOBAL;

// All bits set, not null. A failed CreateFileA is recognised by this value, while a failed
// CreateEventA gives null, so the two results need different tests.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT;

// right and bottom lie just outside the rectangle: the width is right - left, so left 10 and right
// 30 cover 20 pixels, 10 to 29.
typedef struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT;

// ---------------------------------------------------------------- kernel
typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// One 64-bit count in two halves. Join them by shifting the high half 32 bits up; the structure is
// only aligned to 4 bytes, so reading it through a 64-bit pointer is not portable.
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

// Left incomplete, so a program can pass a pointer, normally null, but cannot create one of these
// structures.
typedef struct _OVERLAPPED OVERLAPPED, *LPOVERLAPPED;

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
// The same bits are also a possible low half of a real size, so a caller that expects very large
// files must check GetLastError as well.
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)

#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_WRITE_THROUGH 0x00000008
// Has the same value as MOVEFILE_REPLACE_EXISTING, while MOVEFILE_WRITE_THROUGH is 8. Flags for
// MoveFileExA and ReplaceFileA must therefore not be exchanged.
#define REPLACEFILE_WRITE_THROUGH 0x00000001
#define REPLACEFILE_IGNORE_MERGE_ERRORS 0x00000002
#define FILE_NAME_NORMALIZED 0x0
#define VOLUME_NAME_DOS 0x0

// These codes are positive and are not HRESULTs: SUCCEEDED(ERROR_ACCESS_DENIED) is true, because 5
// >= 0. Compare them with the result of GetLastError instead.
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

// Zero, so it cannot be tested with &; a block is fixed when GMEM_MOVEABLE is absent. A moveable
// block's handle is not its address, which comes from GlobalLock.
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040

#define INFINITE 0xFFFFFFFFu
// Success is zero here, so a wait result has to be compared with this value. Used as a plain
// condition, it would treat WAIT_TIMEOUT and WAIT_FAILED as success.
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5
#define SW_SHOWDEFAULT 10

#ifdef __cplusplus
extern "C" {
#endif

// Opens regular files only, and never waits: a FIFO, socket or device gives
// ERROR_CANT_ACCESS_FILE, a folder ERROR_ACCESS_DENIED.
HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                          LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                          DWORD flagsAndAttributes, HANDLE templateFile);
// Reaching the end of the file is no failure: the call returns TRUE with zero bytes read, so a
// read loop must check the count as well as the result.
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
                     LPOVERLAPPED overlapped);
BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                      LPOVERLAPPED overlapped);
BOOL WINAPI FlushFileBuffers(HANDLE file);
DWORD WINAPI GetFileSize(HANDLE file, LPDWORD fileSizeHigh);
BOOL WINAPI CloseHandle(HANDLE object);
BOOL WINAPI DeleteFileA(LPCSTR fileName);
BOOL WINAPI MoveFileExA(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags);
// The file to be replaced comes first and the new content second, the reverse of MoveFileExA,
// which takes the source first.
BOOL WINAPI ReplaceFileA(LPCSTR replacedFileName, LPCSTR replacementFileName,
                         LPCSTR backupFileName, DWORD flags, LPVOID exclude, LPVOID reserved);
BOOL WINAPI SetEndOfFile(HANDLE file);
BOOL WINAPI GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information);
DWORD WINAPI GetFinalPathNameByHandleA(HANDLE file, LPSTR path, DWORD pathSize, DWORD flags);
// Read it directly after the call that failed, since a later call, even one made for cleaning up,
// may overwrite the thread's value.
DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD errorCode);

HGLOBAL WINAPI GlobalAlloc(UINT flags, size_t bytes);
LPVOID WINAPI GlobalLock(HGLOBAL memory);
// FALSE is also the normal result when the last lock is released, so it does not by itself mean an
// error; GetLastError tells the two apart.
BOOL WINAPI GlobalUnlock(HGLOBAL memory);
HGLOBAL WINAPI GlobalFree(HGLOBAL memory);

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState,
                           LPCSTR name);
BOOL WINAPI SetEvent(HANDLE event);
// A successful wait on an auto-reset event also resets it, so one SetEvent lets one waiter
// through. A timeout of 0 only polls the state.
DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds);
void WINAPI Sleep(DWORD milliseconds);
// Wraps to zero after 2^32 milliseconds, about 49.7 days. Subtract the DWORDs rather than
// comparing them: from 0xFFFFFFF0 to 0x00000010 gives 0x20, the correct 32 ms.
DWORD WINAPI GetTickCount(void);

// No size is passed, so the destination must have room for the whole source and its terminating
// zero.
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

// ---------------------------------------------------------------- user
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagWNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
} WNDCLASSA;

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG, *LPMSG;

// Carries a 16-bit number inside a pointer, so 32512 becomes address 0x7F00. The receiver
// recognises it by the zero upper bits and must not read it as a string.
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002

#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
// Not a bit of its own but WS_BORDER and WS_DLGFRAME together: 0x00800000 | 0x00400000. Testing
// for a caption means comparing both bits, since a plain border would pass a non-zero test.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L

#define BS_PUSHBUTTON 0x00000000L
// Styles of one control class use the low 16 bits and can be combined with the WS_ bits above
// them; the same low bit may mean something else for another class.
#define LBS_NOTIFY 0x0001L
#define LBS_SORT 0x0002L
#define LBS_NOINTEGRALHEIGHT 0x0100L

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_SIZE 0x0005
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_VSCROLL 0x0115
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_MOUSEWHEEL 0x020A
#define WM_USER 0x0400
// Lies below WM_USER (0x03B9 < 0x0400), so a program's private messages numbered from WM_USER up
// cannot collide with it.
#define MM_MCINOTIFY 0x03B9

// Arrives in wParam of WM_SYSCOMMAND, whose lowest four bits the system may use itself; compare
// after masking with 0xFFF0.
#define SC_CLOSE 0xF060

#define LB_ADDSTRING 0x0180
#define LB_DELETESTRING 0x0182
#define LB_RESETCONTENT 0x0184
#define LB_SETCURSEL 0x0186
#define LB_GETCURSEL 0x0188
// Carries no buffer size. Ask LB_GETTEXTLEN first and allocate one byte more for the terminating
// zero.
#define LB_GETTEXT 0x0189
#define LB_GETTEXTLEN 0x018A
#define LB_GETCOUNT 0x018B
#define LB_GETTOPINDEX 0x018E
#define LB_SETTOPINDEX 0x0197
#define LB_GETCARETINDEX 0x019F
#define LB_OKAY 0
// Index 0 is a valid item, so "nothing selected" has to be negative. Keep list box results in a
// signed type, or the test for < 0 is lost.
#define LB_ERR (-1)
#define LB_ERRSPACE (-2)

#define BM_CLICK 0x00F5

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CYCAPTION 4
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXEDGE 45
#define SM_CYEDGE 46

#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_YESNO 0x00000004L
#define MB_ICONERROR 0x00000010L
#define MB_ICONHAND MB_ICONERROR
#define MB_ICONQUESTION 0x00000020L
// The icons are values of a four-bit field, not separate flags: 0x30 equals MB_ICONERROR |
// MB_ICONQUESTION. Mask with 0xF0 and compare the whole field.
#define MB_ICONWARNING 0x00000030L
#define MB_ICONINFORMATION 0x00000040L
#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
// The answers are all non-zero, so the result of MessageBoxA must be compared with one of them; as
// a plain condition, No would count as agreement.
#define IDNO 7

#ifdef __cplusplus
extern "C" {
#endif

ATOM WINAPI RegisterClassA(const WNDCLASSA* windowClass);
// The class must be registered beforehand unless it is a built-in control. The window procedure
// runs during this call, before the caller has the handle, so early messages must use their own
// window argument. For a child window, menu carries the control's number.
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style,
                            int x, int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param);
BOOL WINAPI ShowWindow(HWND window, int showCommand);
BOOL WINAPI UpdateWindow(HWND window);
BOOL WINAPI DestroyWindow(HWND window);
BOOL WINAPI IsWindow(HWND window);
// A null rect stands for the whole client area. The call only marks the area; painting follows
// later through WM_PAINT.
BOOL WINAPI InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL WINAPI GetClientRect(HWND window, RECT* rect);
LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int WINAPI GetSystemMetrics(int index);
HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name);
HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name);

// Returns without waiting for the message to be handled, so data that a parameter points to must
// outlive the call. SendMessageA waits for the answer and can use the caller's local buffers.
BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI PeekMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL WINAPI WaitMessage(void);
// Three results in a BOOL: positive for a message, 0 for WM_QUIT and -1 for an error. A loop
// should test for > 0, since -1 also counts as true.
BOOL WINAPI GetMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax);
BOOL WINAPI TranslateMessage(const MSG* msg);
LRESULT WINAPI DispatchMessageA(const MSG* msg);
void WINAPI PostQuitMessage(int exitCode);

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

#ifdef __cplusplus
}
#endif

// ---------------------------------------------------------------- gdi
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5

#define TRANSPARENT 1
#define OPAQUE 2

// Paints with the brush selected into the context, unlike BLACKNESS and WHITENESS, which do not
// depend on it.
#define PATCOPY 0x00F00021u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u

#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_BOLD 700
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SHIFTJIS_CHARSET 128
#define OUT_DEFAULT_PRECIS 0
#define OUT_CHARACTER_PRECIS 2
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DEFAULT_PITCH 0
#define FF_DONTCARE 0

// Cannot be mistaken for a colour made by RGB, whose top byte is zero and whose largest value is
// 0x00FFFFFF.
#define CLR_INVALID 0xFFFFFFFFu

#ifdef __cplusplus
extern "C" {
#endif

// Each context obtained here is to be given back with ReleaseDC for the same window.
HDC WINAPI GetDC(HWND window);
int WINAPI ReleaseDC(HWND window, HDC dc);
HGDIOBJ WINAPI GetStockObject(int index);
HBRUSH WINAPI CreateSolidBrush(COLORREF colour);
// Returns the object that was selected before. Keep it and select it again before deleting your
// own brush or font, so that the context does not hold a deleted object.
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object);
BOOL WINAPI DeleteObject(HGDIOBJ object);
BOOL WINAPI PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
// A positive height is the cell height, a negative one the character height. Escapement counts
// tenths of a degree, so 900 turns the text by 90 degrees.
HFONT WINAPI CreateFontA(int height, int width, int escapement, int orientation, int weight,
                         DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                         DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                         DWORD pitchAndFamily, LPCSTR faceName);
// length counts bytes, not characters: a double-byte character of code page 932 counts as 2. The
// text needs no terminating zero.
BOOL WINAPI TextOutA(HDC dc, int x, int y, LPCSTR text, int length);
int WINAPI SetBkMode(HDC dc, int mode);
int WINAPI GetBkMode(HDC dc);
COLORREF WINAPI SetTextColor(HDC dc, COLORREF colour);

#ifdef __cplusplus
}
#endif

// ---------------------------------------------------------------- common dialogs
typedef struct tagOFNA {
  // Set before the call. The 32-bit size of 76 is 19 slots of four bytes, the two WORDs sharing
  // one; with 64-bit pointers and their padding, sizeof gives 136.
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  // Pairs of description and pattern, each string ended by a zero, with one more zero after the
  // last pair, as in "Text\0*.txt\0\0". Without it the reader runs past the end.
  LPCSTR lpstrFilter;
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  // Counts from 1, so the first pair in lpstrFilter is 1, not 0.
  DWORD nFilterIndex;
  // Used in both directions: the proposed name going in and the chosen path coming out. It must
  // start as a valid string, empty for no proposal, and nMaxFile gives the buffer's size.
  LPSTR lpstrFile;
  DWORD nMaxFile;
  LPSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
  // Index into lpstrFile where the name begins; nFileExtension points just past the dot. For
  // C:\dir\a.txt they are 7 and 9.
  WORD nFileOffset;
  WORD nFileExtension;
  LPCSTR lpstrDefExt;
  LPARAM lCustData;
  void* lpfnHook;
  LPCSTR lpTemplateName;
} OPENFILENAMEA, *LPOPENFILENAMEA;

// The structure's size on the 32-bit system, without the later extension fields.
#define OPENFILENAME_SIZE_VERSION_400A 76

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_EXPLORER 0x00080000

#ifdef __cplusplus
extern "C" {
#endif

// FALSE means either that the user cancelled or that the call failed. CommDlgExtendedError
// separates them: zero after a cancel, otherwise a code such as FNERR_BUFFERTOOSMALL.
BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA ofn);
BOOL WINAPI GetSaveFileNameA(LPOPENFILENAMEA ofn);
DWORD WINAPI CommDlgExtendedError(void);

#ifdef __cplusplus
}
#endif

#define FNERR_BUFFERTOOSMALL 0x3003

// ---------------------------------------------------------------- MCI
typedef UINT MCIDEVICEID;
typedef DWORD MCIERROR;

#define MCI_OPEN 0x0803
#define MCI_CLOSE 0x0804
#define MCI_PLAY 0x0806
#define MCI_STOP 0x0808

#define MCI_NOTIFY 0x00000001L
#define MCI_WAIT 0x00000002L
#define MCI_FROM 0x00000004L
#define MCI_TO 0x00000008L
// The flags say which fields of the parameter block are filled in; this one announces
// lpstrElementName, as MCI_FROM does dwFrom. A field without its flag is not taken into account.
#define MCI_OPEN_ELEMENT 0x00000200L
#define MCI_OPEN_ALIAS 0x00000400L
#define MCI_OPEN_TYPE 0x00002000L

// Sent as wParam of MM_MCINOTIFY, to the window whose handle was put in dwCallback.
#define MCI_NOTIFY_SUCCESSFUL 0x0001
#define MCI_NOTIFY_SUPERSEDED 0x0002
#define MCI_NOTIFY_ABORTED 0x0004
#define MCI_NOTIFY_FAILURE 0x0008

#define MCIERR_BASE 256
#define MCIERR_INVALID_DEVICE_ID (MCIERR_BASE + 1)
#define MCIERR_UNRECOGNIZED_COMMAND (MCIERR_BASE + 5)
#define MCIERR_HARDWARE (MCIERR_BASE + 6)
#define MCIERR_INVALID_DEVICE_NAME (MCIERR_BASE + 7)
#define MCIERR_OUT_OF_MEMORY (MCIERR_BASE + 8)
#define MCIERR_DEVICE_OPEN (MCIERR_BASE + 9)
#define MCIERR_CANNOT_LOAD_DRIVER (MCIERR_BASE + 10)
#define MCIERR_INVALID_FILE (MCIERR_BASE + 40)
#define MCIERR_FILE_NOT_FOUND (MCIERR_BASE + 19)
#define MCIERR_DEVICE_NOT_READY (MCIERR_BASE + 20)
#define MCIERR_NULL_PARAMETER_BLOCK (MCIERR_BASE + 41)
#define MCIERR_UNSUPPORTED_FUNCTION (MCIERR_BASE + 18)
#define MCIERR_SEQ_NOMIDIPRESENT (MCIERR_BASE + 87)

typedef struct tagMCI_OPEN_PARMSA {
  DWORD_PTR dwCallback;
  // An output: MCI_OPEN writes the number here, and the later play, stop and close commands pass
  // it as their device.
  MCIDEVICEID wDeviceID;
  LPCSTR lpstrDeviceType;
  LPCSTR lpstrElementName;
  LPCSTR lpstrAlias;
} MCI_OPEN_PARMSA;

typedef struct tagMCI_PLAY_PARMS {
  DWORD_PTR dwCallback;
  DWORD dwFrom;
  DWORD dwTo;
} MCI_PLAY_PARMS;

#ifdef __cplusplus
extern "C" {
#endif

// parameters holds the address of the block that belongs to the message, cast to an integer, so
// the compiler cannot check that the block and the message match. Zero means success.
MCIERROR WINAPI mciSendCommandA(MCIDEVICEID device, UINT message, DWORD_PTR flags,
                                DWORD_PTR parameters);

#ifdef __cplusplus
}
#endif

// ---------------------------------------------------------------- COM
typedef struct _GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;

#ifdef __cplusplus
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
// Compares the value field by field, so two separate copies of the same identifier are equal.
// REFGUID, REFIID and REFCLSID are references and therefore compare by value too.
inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; i++)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
#endif

#define S_OK ((HRESULT)0)
// A success code, so SUCCEEDED(S_FALSE) is true. Where a call uses it to say "nothing there",
// compare with S_OK instead.
#define S_FALSE ((HRESULT)1)
// The cast to a signed 32-bit type makes the failure codes negative: 0x80004001 becomes
// -2147467263, which is what SUCCEEDED and FAILED test.
#define E_NOTIMPL ((HRESULT)0x80004001)
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_POINTER ((HRESULT)0x80004003)
#define E_FAIL ((HRESULT)0x80004005)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
// Wraps a system error code in its low 16 bits: 0x57 is 87, ERROR_INVALID_PARAMETER.
#define E_INVALIDARG ((HRESULT)0x80070057)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2

#ifdef __cplusplus
struct IUnknown {
  // On success the returned pointer carries its own reference, which the caller must give up with
  // Release.
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
 protected:
  // Protected and not virtual: delete through an interface pointer does not compile, so objects
  // end through Release, and no destructor entries are added to the table of virtual functions.
  ~IUnknown() {}
};
typedef IUnknown* LPUNKNOWN;

extern "C" {
HRESULT WINAPI CoInitialize(LPVOID reserved);
void WINAPI CoUninitialize(void);
HRESULT WINAPI CoCreateInstance(REFCLSID classId, LPUNKNOWN outer, DWORD context, REFIID iid,
                                LPVOID* object);
}

// ---------------------------------------------------------------- DirectSound
#define DS_OK ((HRESULT)0)
#define DSERR_NODRIVER ((HRESULT)0x88780078)
#define DSERR_GENERIC E_FAIL
#define DSSCL_NORMAL 1

// Has one method after the three inherited ones. Callers and implementation must both be built
// with this declaration, because adding or reordering methods moves the table positions they call
// through.
struct IDirectSound : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD level) = 0;
 protected:
  ~IDirectSound() {}
};
typedef IDirectSound* LPDIRECTSOUND;

extern "C" HRESULT WINAPI DirectSoundCreate(const GUID* device, LPDIRECTSOUND* directSound,
                                            LPUNKNOWN outer);

// ---------------------------------------------------------------- DirectMusic
typedef LONG MUSIC_TIME;

#define DMUS_SEGF_MEASURE 0x2000
#define DMUS_OBJ_CLASS 0x00000002
// Announces that pbMemData and llMemLength are filled in, as DMUS_OBJ_CLASS does for guidClass.
// Both flags go into dwValidData.
#define DMUS_OBJ_MEMORY 0x00000400

#define DMUS_NOTIFICATION_SEGSTART 0
#define DMUS_NOTIFICATION_SEGEND 1
#define DMUS_NOTIFICATION_SEGALMOSTEND 2
#define DMUS_NOTIFICATION_SEGLOOP 3
#define DMUS_NOTIFICATION_SEGABORT 4

#define DMUS_E_NOT_INIT ((HRESULT)0x88781207)
#define DMUS_E_UNSUPPORTED_STREAM ((HRESULT)0x88781209)
#define DMUS_E_INVALIDFILE ((HRESULT)0x88781163)
#define DMUS_E_LOADER_FAILEDOPEN ((HRESULT)0x88782001)

typedef struct _DMUS_VERSION {
  DWORD dwVersionMS;
  DWORD dwVersionLS;
} DMUS_VERSION;

struct IStream;
struct IDirectMusic;
struct IDirectMusicPort;
struct IDirectMusicGraph;
struct IDirectMusicTool;

typedef struct _DMUS_OBJECTDESC {
  DWORD dwSize;
  DWORD dwValidData;
  GUID guidObject;
  GUID guidClass;
  FILETIME ftDate;
  DMUS_VERSION vVersion;
  WCHAR wszName[64];
  WCHAR wszCategory[64];
  WCHAR wszFileName[260];
  LONGLONG llMemLength;
  LPBYTE pbMemData;
  IStream* pStream;
} DMUS_OBJECTDESC, *LPDMUS_OBJECTDESC;

// The message header every performance message starts with.
#define DMUS_PMSG_PART_FIELDS      \
  DWORD dwSize;                    \
  REFERENCE_TIME rtTime;           \
  MUSIC_TIME mtTime;               \
  DWORD dwFlags;                   \
  DWORD dwPChannel;                \
  DWORD dwVirtualTrackID;          \
  IDirectMusicTool* pTool;         \
  IDirectMusicGraph* pGraph;       \
  DWORD dwType;                    \
  DWORD dwVoiceID;                 \
  DWORD dwGroupID;                 \
  IUnknown* punkUser;

typedef struct _DMUS_PMSG {
  // The shared fields come first in both message structures, so a notification can be passed to
  // FreePMsg with a pointer cast. New fields belong after them, or the two layouts no longer
  // agree.
  DMUS_PMSG_PART_FIELDS
} DMUS_PMSG;

typedef struct _DMUS_NOTIFICATION_PMSG {
  DMUS_PMSG_PART_FIELDS
  GUID guidNotificationType;
  // For segment notifications, one of the DMUS_NOTIFICATION_SEG values. SEGSTART is 0, so check
  // guidNotificationType first: a zero here is a real event.
  DWORD dwNotificationOption;
  DWORD dwField1;
  DWORD dwField2;
} DMUS_NOTIFICATION_PMSG;

struct IDirectMusicSegment;
// Adds no methods: a program can only hold it, pass it to Stop and release it.
struct IDirectMusicSegmentState : IUnknown {
 protected:
  ~IDirectMusicSegmentState() {}
};

struct IDirectMusicSegment : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetLength(MUSIC_TIME* length) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetParam(REFGUID type, DWORD groupBits, DWORD index,
                                             MUSIC_TIME time, void* param) = 0;
 protected:
  ~IDirectMusicSegment() {}
};

// Init comes before the other calls, and AddPort before anything is to sound. For notifications,
// set the event and add the type before PlaySegment, or the start may be missed. CloseDown comes
// before the final Release.
struct IDirectMusicPerformance : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Init(IDirectMusic** music, LPDIRECTSOUND directSound,
                                         HWND window) = 0;
  virtual HRESULT STDMETHODCALLTYPE PlaySegment(IDirectMusicSegment* segment, DWORD flags,
                                                LONGLONG startTime,
                                                IDirectMusicSegmentState** segmentState) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop(IDirectMusicSegment* segment,
                                         IDirectMusicSegmentState* segmentState,
                                         MUSIC_TIME time, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE FreePMsg(DMUS_PMSG* message) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetGraph(IDirectMusicGraph* graph) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetNotificationHandle(HANDLE event,
                                                          REFERENCE_TIME minimum) = 0;
  // One signal of the event may stand for several messages, so call this until it no longer
  // returns S_OK. An empty queue gives S_FALSE, which SUCCEEDED accepts, and each message received
  // goes back through FreePMsg.
  virtual HRESULT STDMETHODCALLTYPE GetNotificationPMsg(DMUS_NOTIFICATION_PMSG** message) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddNotificationType(REFGUID type) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddPort(IDirectMusicPort* port) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetGlobalParam(REFGUID type, void* data, DWORD size) = 0;
  virtual HRESULT STDMETHODCALLTYPE CloseDown() = 0;
 protected:
  ~IDirectMusicPerformance() {}
};

struct IDirectMusicLoader : IUnknown {
  // iid selects the interface that is written to object, so it must match the pointer type the
  // caller passes; the cast to void** hides a mismatch from the compiler.
  virtual HRESULT STDMETHODCALLTYPE GetObject(LPDMUS_OBJECTDESC descriptor, REFIID iid,
                                              LPVOID* object) = 0;
 protected:
  ~IDirectMusicLoader() {}
};
#endif  // __cplusplus
