// The list-open flow the players' LIST OPEN and the editor's OPEN share:
// the open dialog, the file opened for this reader alone, its entries read
// into the program's table and list box, and the error box.
#pragma once

#include "listfile/list_file.h"
#include "platform/win32.h"

// What differs between the programs: their state word, their dialog record
// and buffer, their list box, how they clear their table and take each entry.
struct ListOpenParts {
  int* uiState;  // the program's UiState (common/ui_state.h's values)
  HWND owner;    // the main window: owns the dialog and the box
  HWND listBox;
  OPENFILENAMEA* dialog;
  char* file;  // the dialog's answer; "*.snl" at its start
  DWORD fileSize;
  void (*clearTable)();   // once the file is open, before its first entry
  ListEntrySink takeEntry;  // each entry, as ReadListFile hands them over
};

// The flow's results.
#define LIST_OPEN_DONE 0       // the table holds the file's entries, item 0 selected
#define LIST_OPEN_CANCELLED 1  // the dialog was closed without a file
#define LIST_OPEN_FAILED 2     // the file could not be opened; the box said so

// Runs the dialog (*uiState at UI_DIALOG_UP while it or the error box is up) and, for a chosen
// file, opens it with share mode 0, empties the list box, clears the table and
// reads it. Cancelled or failed, the table and the list box are as they were.
int RunListOpen(const ListOpenParts* parts);
