// sonrel_dm's shell for the tests: the variant as apps/sonrel_dm.cpp binds
// it, on the DirectMusic engine.
#include "engine_dm/dm_engine.h"
#include "tests/support/player_shell_fixture.h"

static const PlayerVariant dmVariant = {"Sonrel_DM", "Sonrel DM Ver 1.00", 1, WM_SEGMENT_END, 0, 0,
                                        {DmStart, DmPlayFile, DmReplay, DmStop, DmShutdown}};

// Every WM_SEGMENT_END is a song end, whatever its parameters.
static void PostSegmentEnd(WPARAM code) { PostMessageA(mainWindow, WM_SEGMENT_END, code, 0); }

static int SegmentsPlayed() { return testhooks::CallCount("PlaySegment"); }

const ShellEngine kDmShell = {"Dm", &dmVariant, PostSegmentEnd, SegmentsPlayed};
