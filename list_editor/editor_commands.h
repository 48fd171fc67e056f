// The editor's button commands, run by the main window procedure while
// UiState is 1.
#pragma once

// ADD: MIDI files chosen in a multi-select open dialog are appended.
void AddFiles();
// DEL: the caret item and its row are removed; later rows move up.
void DeleteCaretItem();
// OK: the list is saved to a list file chosen in the save dialog.
void SaveList();
// OPEN: the list is replaced by the entries of a list file.
void OpenListFile();
// WM_CLOSE while OK's save runs: 1 when the close is held (carried out once
// the save and its box are over), 0 when it may go on now.
int HoldCloseWhileSaving();
