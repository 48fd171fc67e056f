// ADD and DEL: the commands that change the list one entry at a time.
#include <string.h>

#include "common/file_dialog.h"
#include "list_editor/editor_commands.h"
#include "list_editor/editor_state.h"

#define ADD_FLAGS (OFN_ALLOWMULTISELECT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_EXPLORER)
#define ADD_REFUSED_FROM 511  // a list of 511 items or more takes no more files

static const char addFilter[] = "MIDI\0*.mid;*.midi;*.rmi\0";  // one pair, then the double NUL
static OPENFILENAMEA addDialog;

// Fills row `row` with the directory buffer (n bytes) and `name`, and adds the
// name to the list box. Returns 0 when the entry was added.
static int AppendEntry(int row, int n, const char* name) {
  int nameLength = lstrlenA(name);
  // The dialog's 512-byte buffer always fits a row; a malformed answer is not cut
  // into a path that names another file.
  if (nameLength == 0 || n + nameLength >= EDITOR_ROW_SIZE) return 1;
  lstrcpyA(EditorTable[row], directoryBuffer);
  memcpy(EditorTable[row] + n, name, (size_t)nameLength + 1);
  // A name too long for the item's text is cut at a character boundary; the row
  // keeps the whole path.
  CopyTextCut(titleBuffer, EDITOR_TITLE_SIZE, name);
  LRESULT added = SendMessageA(listBox, LB_ADDSTRING, 0, (LPARAM)titleBuffer);
  if (added < 0) {
    // No item, no row: item i and row i stay the same entry.
    EditorTable[row][0] = 0;
    return 1;
  }
  return 0;
}

void AddFiles() {
  UiState = UI_DIALOG_UP;
  lstrcpyA(fileBuffer, "*.mid;*.midi;*.rmi");
  FillFileDialog(&addDialog, mainWindow, addFilter, fileBuffer, EDITOR_FILE_BUFFER_SIZE, ADD_FLAGS);
  if (!GetOpenFileNameA(&addDialog)) {
    UiState = UI_READY;
    return;
  }

  int n = addDialog.nFileOffset;
  if (n <= 0 || n >= EDITOR_FILE_BUFFER_SIZE) {
    UiState = UI_READY;
    return;
  }
  memcpy(directoryBuffer, fileBuffer, (size_t)n);
  // Several files: the directory's terminator becomes the one separating
  // backslash. One file: the byte before its name already is one.
  int severalFiles = directoryBuffer[n - 1] == 0;
  if (severalFiles) directoryBuffer[n - 1] = '\\';
  directoryBuffer[n] = 0;

  int row = (int)SendMessageA(listBox, LB_GETCOUNT, 0, 0);
  if (row < 0) row = 0;
  if (row >= ADD_REFUSED_FROM) {
    UiState = UI_READY;
    return;
  }

  int position = n;
  for (;;) {
    const char* name = fileBuffer + position;
    int nameLength = (int)strnlen(name, (size_t)(EDITOR_FILE_BUFFER_SIZE - position));
    if (position + nameLength >= EDITOR_FILE_BUFFER_SIZE) break;  // no NUL inside the buffer
    if (AppendEntry(row, n, name) != 0) break;
    row++;
    position += nameLength + 1;
    // One file is one entry, whatever the buffer holds after its path.
    if (!severalFiles || row >= EDITOR_ROWS || position >= EDITOR_FILE_BUFFER_SIZE) break;
    if (fileBuffer[position] == 0) break;  // the empty name after the last one
  }
  UiState = UI_READY;
}

void DeleteCaretItem() {
  int caret = (int)SendMessageA(listBox, LB_GETCARETINDEX, 0, 0);
  int count = (int)SendMessageA(listBox, LB_GETCOUNT, 0, 0);
  // No caret item (an empty list, a negative index): nothing to remove.
  if (caret < 0 || caret >= count || caret >= EDITOR_ROWS) return;
  for (int row = caret; row < EDITOR_ROWS - 1; row++)
    memcpy(EditorTable[row], EditorTable[row + 1], EDITOR_ROW_SIZE);
  EditorTable[EDITOR_ROWS - 1][0] = 0;
  SendMessageA(listBox, LB_DELETESTRING, (WPARAM)caret, 0);
}
