// sonrel_dm's shell for the tests: the program's own binding
// (apps/sonrel_dm_binding.cpp), on the DirectMusic engine.
#include "apps/player_bindings.h"
#include "engine_dm/dm_engine.h"
#include "tests/support/player_shell_fixture.h"

// Every WM_SEGMENT_END is a song end, whatever its parameters.
static void PostSegmentEnd(WPARAM code) { PostMessageA(mainWindow, WM_SEGMENT_END, code, 0); }

static int SegmentsPlayed() { return testhooks::CallCount("PlaySegment"); }

const ShellEngine kDmShell = {"Dm", &sonrelDmVariant, PostSegmentEnd, SegmentsPlayed};
