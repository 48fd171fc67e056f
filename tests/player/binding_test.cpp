// The shell these tests drive is sonrel_v2's: the fixture's binding against
// the one in apps/sonrel_v2.cpp, which this executable is built with.
#include "tests/support/player_shell_fixture.h"

extern const PlayerVariant programVariant;

TEST(ShellBinding, TheV2ShellIsBoundAsSonrelV2BindsIt) {
  ExpectBoundAsProgram(kV2Shell, programVariant);
}
