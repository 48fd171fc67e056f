// The shell these tests drive is sonrel_dm's: the fixture's binding against
// the one in apps/sonrel_dm.cpp, which this executable is built with.
#include "tests/support/player_shell_fixture.h"

extern const PlayerVariant programVariant;

TEST(EngineDmShellBinding, TheDmShellIsBoundAsSonrelDmBindsIt) {
  ExpectBoundAsProgram(kDmShell, programVariant);
}
