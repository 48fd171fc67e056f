// OK and OPEN: saving the list to a list file and replacing it with one.
#include <string.h>

#include "common/file_dialog.h"
#include "common/list_open.h"
#include "list_editor/editor_commands.h"
#include "list_editor/editor_state.h"

#define SAVE_FLAGS (OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY)

static const char saveFilter[] = "Sonrel_List(*.snl)\0*.snl\0All File\0*.*\0";
static OPENFILENAMEA fileDialog;
static char logLine[EDITOR_FILE_BUFFER_SIZE + 160];
static char boxText[EDITOR_FILE_BUFFER_SIZE + 240];
static char noteName[EDITOR_FILE_BUFFER_SIZE + 48];
static char noteText[3 * EDITOR_FILE_BUFFER_SIZE + 320];
static DWORD noteWritten;

// The save's file calls run on a thread of their own, so that a slow disk
// never stops the window: it paints and answers while they run. The table
// stays as it is meanwhile, as every command waits for UI_READY.
static HANDLE saveDone;
static int saveResult;
static MSG pendingMessage;
// 1 while the save's thread runs; a close asked for meanwhile waits in
// closeHeld until the save and its box are over.
static int saveRunning;
static int closeHeld;

int HoldCloseWhileSaving() {
  if (!saveRunning) return 0;
  closeHeld = 1;
  return 1;
}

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
  saveRunning = 1;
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
  saveRunning = 0;
  if (quitCode >= 0) PostQuitMessage(quitCode);
  return saveResult;
}

static void FillDialog(const char* filter, DWORD flags) {
  FillFileDialog(&fileDialog, mainWindow, filter, fileBuffer, EDITOR_FILE_BUFFER_SIZE, flags);
}

// Appends `text` to `out` of `capacity` bytes, cut where needed.
static void AppendText(char* out, int capacity, const char* text) {
  int length = lstrlenA(out);
  if (length < capacity - 1) CopyTextCut(out + length, capacity - length, text);
}

// A note beside the kept file, where a user who finds it looks: its name and
// ".txt". Nothing is written over a file that is there.
static void WriteKeptNote(const char* kept, const char* what) {
  noteName[0] = 0;
  AppendText(noteName, sizeof noteName, kept);
  AppendText(noteName, sizeof noteName, ".txt");
  noteText[0] = 0;
  AppendText(noteText, sizeof noteText, "sonrel_list could not finish saving the list file\r\n  ");
  AppendText(noteText, sizeof noteText, fileBuffer);
  AppendText(noteText, sizeof noteText, "\r\n");
  AppendText(noteText, sizeof noteText, what);
  AppendText(noteText, sizeof noteText, "\r\n  ");
  AppendText(noteText, sizeof noteText, kept);
  AppendText(noteText, sizeof noteText,
             "\r\nTo use it, give it a name ending in .snl and open it with sonrel_list's "
             "OPEN.\r\n");
  HANDLE note = CreateFileA(noteName, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                            NULL);
  if (note == INVALID_HANDLE_VALUE) return;
  WriteFile(note, noteText, (DWORD)lstrlenA(noteText), &noteWritten, NULL);
  CloseHandle(note);
}

// The failed save's box. Where the list's own file may not hold the list as
// it was, the box says so and where the list is kept, and the same goes to
// the log and into a note beside the kept file.
static void TellFailedSave(int result) {
  const char* what = NULL;
  if (result == LIST_WRITE_BACKUP_KEPT)
    what = "The list file may not hold the list as it was; the list as it was is kept in";
  else if (result == LIST_WRITE_NEW_KEPT)
    what = "The list file's name holds no list now; the new list is kept in";
  lstrcpyA(boxText, FILE_ACCESS_ERROR);
  if (what != NULL) {
    lstrcpyA(logLine, "sonrel_list: the save stopped part-way; ");
    AppendText(logLine, sizeof logLine,
               result == LIST_WRITE_BACKUP_KEPT ? "the list as it was is kept in "
                                                : "the new list is kept in ");
    AppendText(logLine, sizeof logLine, ListBackupName());
    OutputDebugStringA(logLine);
    WriteKeptNote(ListBackupName(), what);
    AppendText(boxText, sizeof boxText, "\r\n\r\n");
    AppendText(boxText, sizeof boxText, what);
    AppendText(boxText, sizeof boxText, "\r\n");
    AppendText(boxText, sizeof boxText, ListBackupName());
  }
  MessageBoxA(mainWindow, boxText, SAVE_ERROR_CAPTION, MB_OK | MB_ICONERROR);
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
  if (result != LIST_WRITE_OK) TellFailedSave(result);
  UiState = UI_READY;
  // A close that came during the save goes on now, the box answered.
  if (closeHeld) {
    closeHeld = 0;
    PostMessageA(mainWindow, WM_CLOSE, 0, 0);
  }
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
  ListOpenParts parts = {&UiState, mainWindow, listBox, &fileDialog, fileBuffer,
                         EDITOR_FILE_BUFFER_SIZE, ClearEditorTable, TakeEntry};
  RunListOpen(&parts);
}
