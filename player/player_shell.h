// The player shell's entry points. A program's own translation unit defines
// playerVariant (player_variant.h) and a WinMain that returns RunPlayer.
#pragma once

#include "platform/win32.h"

// The whole run of a player: seeds the random generator with the time,
// opens the main window and runs the message loop; returns the exit code.
int RunPlayer(HINSTANCE instance);

// Clears the state, creates the main window by the placement rule, stores
// it in mainWindow, shows and updates it. Returns NULL (nothing shown) when
// the class or the window cannot be made. RunPlayer's start, for tests too.
HWND OpenPlayerWindow(HINSTANCE instance);

// The commands and the song end (the window procedure hands them over).
LRESULT HandlePlayerCommand(WPARAM wParam);
LRESULT HandleSongEnd();

// LIST OPEN: reads a list file chosen in an open dialog into the song table.
void OpenList();
