// The file dialogs the programs show, as the layer records them: one table
// of what each command asks for, and one check of a record against a row.
#pragma once

#include <string>

#include "platform/testhooks.h"

struct ExpectedDialog {
  const char* command;  // for the failure messages
  bool save;
  DWORD flags;
  std::string filter;  // the pairs with their NULs, up to the double NUL
  const char* initialFile;
  DWORD maxFile;
  DWORD maxFileTitle;  // 0: no file-title buffer
  const char* defaultExtension;
};

// The players' MIDI OPEN and LIST OPEN, the editor's ADD, OPEN and OK.
extern const ExpectedDialog kMidiOpenDialog;
extern const ExpectedDialog kListOpenDialog;
extern const ExpectedDialog kEditorAddDialog;
extern const ExpectedDialog kEditorOpenDialog;
extern const ExpectedDialog kEditorSaveDialog;

// Every field of the record against the row; the owner is the main window,
// the structure the 76-byte one, the first filter chosen.
void ExpectDialog(const testhooks::DialogRecord& shown, const ExpectedDialog& expected, HWND owner);
