/*
 * Defines the editor's shared globals; they start zeroed, so every table row is empty before the
 * first command.
 */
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

// Namespace-scope const is file-local in C++; the included header's extern declarations let other
// files link to these.
const char* const EDITOR_CLASS_NAME = "Sonrel_List";
const char* const EDITOR_TITLE = "Sonrel List Ver 1.11";
const char* const SAVE_ERROR_CAPTION = "File Error";
