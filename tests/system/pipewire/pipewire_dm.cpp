// sonrel_dm's shell through PipeWire. Named by the player, so that the two
// executables' cases differ by name.
#include "tests/system/pipewire/pipewire_playback.h"

INSTANTIATE_TEST_SUITE_P(sonrel_dm, PipeWirePlayback, ::testing::Values(&kDmShell), ShellName);
