// OK and OPEN: saving the list to a list file and replacing it with one.
#include <string.h>

#include "common/file_dialog.h"
#include "common/list_open.h"
#include "list_editor/editor_commands.h"
#include "list_editor/editor_state.h"

#define SAVE_FLAGS (OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY)

static const char saveFilter[] = "Sonrel_List(*.snl)\0*.snl\0All File\0*.*\0";
static OPENFILENAMEA fileDialog;
static char logLine[EDITOR_FILE_BUFFER_SIZE + 96];

// The save's file calls run on a thread of their own, so that a slow disk
// never stops the window: it paints and answers while they run. The table
// stays as it is meanwhile, as every command waits for UI_READY.
static HANDLE saveDone;
static int saveResult;
static MSG pendingMessage;

static void SaveThread(void*) {
  saveResult = WriteListFile(fileBuffer, EditorTable);
  SetEvent(saveDone);
}

// Runs the save and answers the window's messages until it ends. A quit
// that arrives meanwhile is posted again for the message loop.
static int SaveWhileAnswering() {
  if (saveDone == NULL) saveDone = CreateEventA(NULL, FALSE, FALSE, NULL);
  if (saveDone == NULL || _beginthread(SaveThread, 0, NULL) == (uintptr_t)-1)
    return WriteListFile(fileBuffer, EditorTable);
  int quitCode = -1;
  while (WaitForSingleObject(saveDone, 5) == WAIT_TIMEOUT) {
    while (PeekMessageA(&pendingMessage, NULL, 0, 0, PM_REMOVE)) {
      if (pendingMessage.message == WM_QUIT) {
        quitCode = (int)pendingMessage.wParam;
        continue;
      }
      TranslateMessage(&pendingMessage);
      DispatchMessageA(&pendingMessage);
    }
  }
  if (quitCode >= 0) PostQuitMessage(quitCode);
  return saveResult;
}

static void FillDialog(const char* filter, DWORD flags) {
  FillFileDialog(&fileDialog, mainWindow, filter, fileBuffer, EDITOR_FILE_BUFFER_SIZE, flags);
}

void SaveList() {
  UiState = UI_DIALOG_UP;
  fileBuffer[0] = 0;
  lstrcpyA(defaultExtension, "snl");
  FillDialog(saveFilter, SAVE_FLAGS);
  fileDialog.lpstrDefExt = defaultExtension;
  if (!GetSaveFileNameA(&fileDialog)) {
    UiState = UI_READY;
    return;
  }
  // Every write and the close are checked, and the old file is replaced only
  // once the new one is whole: a failed save says so and loses nothing.
  int result = SaveWhileAnswering();
  if (result == LIST_WRITE_BACKUP_KEPT) {
    // The box cannot say it; the log tells where the old list is.
    lstrcpyA(logLine, "sonrel_list: the save stopped part-way; the list as it was is kept in ");
    CopyTextCut(logLine + lstrlenA(logLine), EDITOR_FILE_BUFFER_SIZE + 8, ListBackupName());
    OutputDebugStringA(logLine);
  }
  if (result != LIST_WRITE_OK)
    MessageBoxA(mainWindow, FILE_ACCESS_ERROR, SAVE_ERROR_CAPTION, MB_OK | MB_ICONERROR);
  UiState = UI_READY;
}

static int openedRows;

// Takes one entry of the file being opened into the next row and item.
static int TakeEntry(void*, const char* path, int pathLength, int titleStart) {
  // An empty entry would end the list for OK while later items still show;
  // skipping it keeps item i and row i the same entry, all of them saved again.
  if (pathLength == 0) return 0;
  memcpy(EditorTable[openedRows], path, (size_t)pathLength + 1);
  CopyTextCut(titleBuffer, EDITOR_TITLE_SIZE, path + titleStart);
  if (SendMessageA(listBox, LB_ADDSTRING, 0, (LPARAM)titleBuffer) < 0) {
    EditorTable[openedRows][0] = 0;
    return 1;
  }
  openedRows++;
  return openedRows >= EDITOR_ROWS;
}

static void ClearEditorTable() {
  for (int row = 0; row < EDITOR_ROWS; row++) EditorTable[row][0] = 0;
  openedRows = 0;
}

void OpenListFile() {
  // The editor's part: its dialog record and buffer, shared with OK. The
  // reader skips entries too long for a row and drops trailing bytes without
  // a NUL, so no partial entry ever sits in the table.
  ListOpenParts parts = {mainWindow, listBox, &fileDialog, fileBuffer, EDITOR_FILE_BUFFER_SIZE,
                         ClearEditorTable, TakeEntry};
  RunListOpen(&parts);
}
