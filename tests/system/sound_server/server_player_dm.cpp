// server_player_dm: the child player on sonrel_dm's shell.
#include "tests/system/sound_server/server_player.h"

int main(int argc, char** argv) { return ServerPlayerMain(argc, argv, kDmShell); }
