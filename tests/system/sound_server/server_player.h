// The sound-server tests' child player (server_player.cpp): the whole run
// on one shell engine; the exit code.
#pragma once

#include "tests/support/player_shell_fixture.h"

int ServerPlayerMain(int argc, char** argv, const ShellEngine& shell);
