// The list writer's two calls that give a file the list's name, apart from
// the rest so that the tests can stand in for them (a replacement that fails
// part-way as Windows' can) with the writer itself unchanged.
#pragma once

#include "platform/win32.h"

// ReplaceFileA with no backup name and no flags: REPLACEFILE_WRITE_THROUGH
// is documented as unsupported, and the new bytes are flushed before.
BOOL ReplaceListFile(const char* replaced, const char* replacement);

// MoveFileExA to a name that is free, written through.
BOOL MoveListFile(const char* from, const char* to);
