// Asks a top-level X window to close, as a window manager does when the user
// clicks its close box: the WM_DELETE_WINDOW protocol message. Declared
// without Xlib, whose macros do not mix with the tests' headers.
#pragma once

// False when the display cannot be opened or the message not sent.
bool AskWindowToClose(const char* displayName, unsigned long windowId);
