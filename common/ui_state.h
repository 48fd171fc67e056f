// What the players and the editor share of their state word and their
// error texts. Each program defines and declares its own UiState in its state
// files; what common/ sets of it, it is handed (ListOpenParts::uiState).
#pragma once

// Values of a program's state word, UiState: UI_DIALOG_UP while one of its
// dialogs or error boxes is up, so that no command starts meanwhile.
#define UI_NO_CONTROLS 0
#define UI_READY 1
#define UI_DIALOG_UP 2

// "ファイルアクセスエラー" in code page 932: the text of every box that says a
// list file could not be opened or written.
#define FILE_ACCESS_ERROR \
  "\x83\x74\x83\x40\x83\x43\x83\x8B\x83\x41\x83\x4E\x83\x5A\x83\x58\x83\x47\x83\x89\x81\x5B"
