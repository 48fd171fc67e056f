// player/: the player shell sonrel_v2 and sonrel_dm share, driving its engine
// through a table; may include common/, listfile/ and platform/win32.h, no engine.
//
// The player shell's entry points. A player's binding in apps/ fills a
// PlayerVariant (player_variant.h) and its WinMain returns RunPlayer.
#pragma once

#include "platform/win32.h"

struct PlayerVariant;

// The whole run of a player: seeds the random generator with the time,
// opens the main window and runs the message loop; returns the exit code.
// `variant` must outlive the run.
int RunPlayer(HINSTANCE instance, const PlayerVariant* variant);

// Keeps `variant` for the shell, clears the state, creates the main window
// by the placement rule, stores it in mainWindow, starts an engine that
// needs no set-up, shows and updates the window. Returns NULL (nothing
// shown) when the class, the window or such an engine cannot be made.
// RunPlayer's start, for tests too.
HWND OpenPlayerWindow(HINSTANCE instance, const PlayerVariant* variant);

// The commands and the song end (the window procedure hands them over).
LRESULT HandlePlayerCommand(WPARAM wParam);
LRESULT HandleSongEnd();

// LIST OPEN: reads a list file chosen in an open dialog into the song table.
void OpenList();
