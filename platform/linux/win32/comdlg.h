// The common dialogs part (platform/linux/comdlg): the open and save file
// dialogs on the GTK 3 file chooser; headless, or when a test or a script
// has queued one, each dialog takes the next queued answer.
//
// Implemented:
//  [x] GetOpenFileNameA: single and multiple selection (OFN_ALLOWMULTISELECT
//      with OFN_EXPLORER: the folder, then the names, NUL-separated),
//      OFN_FILEMUSTEXIST, OFN_PATHMUSTEXIST
//  [x] GetSaveFileNameA: OFN_OVERWRITEPROMPT, the default extension
//  [x] the filter pairs and nFilterIndex, lpstrInitialDir, lpstrTitle,
//      lpstrFileTitle, nFileOffset and nFileExtension
//  [x] the structure at its full size or OPENFILENAME_SIZE_VERSION_400A
//  [x] CommDlgExtendedError: FNERR_BUFFERTOOSMALL (the size needed in the
//      buffer's first bytes), a wrong structure size
//
// Left out:
//  [ ] hooks and templates (lpfnHook, lpTemplateName, OFN_ENABLEHOOK):
//      accepted and ignored
//  [ ] lpstrCustomFilter and the read-only check box (OFN_READONLY)
//  [ ] the colour, font, print and find dialogs
#pragma once

#include "platform/linux/win32/base.h"

typedef struct tagOFNA {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCSTR lpstrFilter;
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPSTR lpstrFile;
  DWORD nMaxFile;
  LPSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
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

BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA ofn);
BOOL WINAPI GetSaveFileNameA(LPOPENFILENAMEA ofn);
DWORD WINAPI CommDlgExtendedError(void);

#ifdef __cplusplus
}
#endif

#define FNERR_BUFFERTOOSMALL 0x3003
