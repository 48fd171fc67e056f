// The open and save dialogs' record, as every command of the programs that
// asks for a file fills it.
#pragma once

#include "platform/win32.h"

// Clears `dialog` and fills it for `owner`: the old record size, `filter`
// with its first pair chosen, the answer written into `file` (`fileSize`
// bytes, its text the initial name), and `flags`. Callers add what only
// they use (a title buffer) afterwards.
void FillFileDialog(OPENFILENAMEA* dialog, HWND owner, const char* filter, char* file,
                    DWORD fileSize, DWORD flags);
