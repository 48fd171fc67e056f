// The list editor's state: the table behind the list box, the dialog
// buffers, the window handles and the state word, in static storage and used
// on the window thread only. The commands and the tests read them here.
#pragma once

#include "common/ui_state.h"
#include "listfile/list_file.h"
#include "platform/win32.h"

// Button command ids. OPEN, the fourth button, is 50 and CLOSE, the fifth,
// is 40: the ids the program has always used.
#define ID_ADD 10
#define ID_DEL 20
#define ID_SAVE 30
#define ID_CLOSE 40
#define ID_OPEN 50

#define EDITOR_ROWS LIST_MAX_ENTRIES
#define EDITOR_ROW_SIZE LIST_PATH_SIZE
#define EDITOR_FILE_BUFFER_SIZE 512
#define EDITOR_TITLE_SIZE LIST_TITLE_SIZE
#define EDITOR_DEFAULT_EXTENSION_SIZE 4

#define EDITOR_CLIENT_WIDTH 320
#define EDITOR_CLIENT_HEIGHT 256
#define EDITOR_WINDOW_STYLE (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX)

// Row i holds the full path of list box item i; the rows from the item count
// on are empty (first byte 0), so the first empty row ends the list.
extern char EditorTable[EDITOR_ROWS][EDITOR_ROW_SIZE];

extern char fileBuffer[EDITOR_FILE_BUFFER_SIZE];       // the three dialogs' file names
extern char directoryBuffer[EDITOR_FILE_BUFFER_SIZE];  // ADD: directory and one backslash
extern char titleBuffer[EDITOR_TITLE_SIZE];            // ADD, OPEN: the item's text
extern char defaultExtension[EDITOR_DEFAULT_EXTENSION_SIZE];

extern HINSTANCE editorInstance;
extern HWND mainWindow;  // owner of every dialog and message box
extern HWND buttons[5];  // ADD, DEL, OK, OPEN, CLOSE
extern HWND listBox;
extern int UiState;  // common/ui_state.h

extern const char* const EDITOR_CLASS_NAME;  // "Sonrel_List"
extern const char* const EDITOR_TITLE;       // "Sonrel List Ver 1.11"
// The save's error box: FILE_ACCESS_ERROR (common/ui_state.h) under its own
// caption; OPEN's box is the shared list-open flow's (common/list_open.h).
extern const char* const SAVE_ERROR_CAPTION;  // "File Error"
