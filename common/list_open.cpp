// The list-open flow shared by the players and the editor.
#include "common/list_open.h"

#include "common/file_dialog.h"
#include "common/ui_state.h"

// Label and pattern each end in a null; the literal's own terminator after the last one adds the
// empty string that ends the list.
static const char listFilter[] = "Sonrel_List(*.snl)\0*.snl\0";

int RunListOpen(const ListOpenParts* parts) {
  lstrcpyA(parts->file, "*.snl");
  FillFileDialog(parts->dialog, parts->owner, listFilter, parts->file, parts->fileSize,
                 OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST);
  *parts->uiState = UI_DIALOG_UP;
  BOOL chosen = GetOpenFileNameA(parts->dialog);
  *parts->uiState = UI_READY;
  if (!chosen) return LIST_OPEN_CANCELLED;

  // Share mode 0: the list is read by this reader alone.
  HANDLE file = CreateFileA(parts->file, GENERIC_READ, 0, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) {
    *parts->uiState = UI_DIALOG_UP;
    MessageBoxA(parts->owner, FILE_ACCESS_ERROR, "File error", MB_OK | MB_ICONERROR);
    *parts->uiState = UI_READY;
    return LIST_OPEN_FAILED;
  }
  // The old entries go only now that the file is open, which is why both early returns above leave
  // them untouched.
  SendMessageA(parts->listBox, LB_RESETCONTENT, 0, 0);
  parts->clearTable();
  ReadListFile(file, parts->takeEntry, NULL);
  CloseHandle(file);
  // An empty list has no item 0, and the box then stays without a selection.
  SendMessageA(parts->listBox, LB_SETCURSEL, 0, 0);
  return LIST_OPEN_DONE;
}
