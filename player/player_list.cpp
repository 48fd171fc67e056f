// LIST OPEN: a list file chosen in an open dialog replaces the song table.
#include <string.h>

#include "common/file_dialog.h"
#include "player/player_shell.h"
#include "player/player_state.h"
#include "player/player_variant.h"

static OPENFILENAMEA listDialog;
static HANDLE listFile;

// "ファイルアクセスエラー"
static const char fileAccessErrorText[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x83\x41\x83\x4E\x83\x5A\x83\x58\x83\x47\x83\x89\x81\x5B";

// One complete path of the file: becomes the next entry and list box item.
static int StoreListEntry(void*, const char* path, int, int titleStart) {
  PlaylistEntry* entry = &entryTable[entryCount];
  lstrcpyA(entry->path, path);  // the reader hands over at most 511 bytes
  // A title of 256 bytes or more is cut for the list box and the panel; the
  // path stays whole.
  CopyTextCut(entry->title, LIST_TITLE_SIZE, path + titleStart);
  SendMessageA(listBox, LB_ADDSTRING, 0, (LPARAM)entry->title);
  entryCount = entryCount + 1;
  return entryCount >= LIST_MAX_ENTRIES;  // the table is full: stop reading
}

void OpenList() {
  lstrcpyA(dialogFile, "*.snl");
  FillFileDialog(&listDialog, mainWindow, "Sonrel_List(*.snl)\0*.snl\0", dialogFile, DIALOG_FILE_SIZE,
                 OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST);
  UiState = UI_DIALOG_UP;
  BOOL chosen = GetOpenFileNameA(&listDialog);
  UiState = UI_READY;
  if (!chosen) return;

  // Share mode 0: the list is read by this reader alone.
  listFile = CreateFileA(dialogFile, GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         NULL);
  if (listFile == INVALID_HANDLE_VALUE) {
    UiState = UI_DIALOG_UP;
    MessageBoxA(mainWindow, fileAccessErrorText, "File error", MB_OK | MB_ICONERROR);
    UiState = UI_READY;
    return;
  }
  SendMessageA(listBox, LB_RESETCONTENT, 0, 0);
  entryCount = 0;
  ReadListFile(listFile, StoreListEntry, NULL);
  CloseHandle(listFile);
  SendMessageA(listBox, LB_SETCURSEL, 0, 0);
  shellVariant->engine.Stop();
  listLoaded = 1;
  playing = 0;
  playMode = Off;
}
