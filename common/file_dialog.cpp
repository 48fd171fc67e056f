/*
 * Zeroes an open or save dialog record before setting the shared fields, so every pointer or hook
 * not set here is null.
 */
#include "common/file_dialog.h"

#include <string.h>

void FillFileDialog(OPENFILENAMEA* dialog, HWND owner, const char* filter, char* file,
                    DWORD fileSize, DWORD flags) {
  memset(dialog, 0, sizeof *dialog);
  dialog->lStructSize = OPENFILENAME_SIZE_VERSION_400A;
  dialog->hwndOwner = owner;
  dialog->lpstrFilter = filter;
  dialog->nFilterIndex = 1;
  dialog->lpstrFile = file;
  dialog->nMaxFile = fileSize;
  dialog->Flags = flags;
}
