#include "list_editor/editor_state.h"

char EditorTable[EDITOR_ROWS][EDITOR_ROW_SIZE];

char fileBuffer[EDITOR_FILE_BUFFER_SIZE];
char directoryBuffer[EDITOR_FILE_BUFFER_SIZE];
char titleBuffer[EDITOR_TITLE_SIZE];
char defaultExtension[EDITOR_DEFAULT_EXTENSION_SIZE];

HINSTANCE editorInstance;
HWND mainWindow;
HWND buttons[5];
HWND listBox;
int UiState;

const char* const EDITOR_CLASS_NAME = "Sonrel_List";
const char* const EDITOR_TITLE = "Sonrel List Ver 1.11";
// ファイルアクセスエラー
const char* const FILE_ACCESS_ERROR =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x83\x41\x83\x4E\x83\x5A\x83\x58\x83\x47\x83\x89\x81\x5B";
const char* const SAVE_ERROR_CAPTION = "File Error";
const char* const OPEN_ERROR_CAPTION = "File error";
