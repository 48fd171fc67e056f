// list_editor/: sonrel_list, the list editor's window, commands and state; may
// include common/, listfile/ and platform/win32.h.
//
// The list editor's entry points. apps/sonrel_list.cpp's WinMain returns
// RunListEditor; tests open the window with OpenEditorWindow and drive it.
#pragma once

#include "platform/win32.h"

// The whole run: opens the main window and runs the message loop; returns
// the exit code (0).
int RunListEditor(HINSTANCE instance);

// Sets UiState to 0, creates the main window by the placement rule, stores
// it in mainWindow, shows and updates it. Returns NULL (nothing shown) when
// the class or the window cannot be made.
HWND OpenEditorWindow(HINSTANCE instance);
