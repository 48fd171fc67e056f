// server_player_v2: the child player on sonrel_v2's shell.
#include "tests/system/sound_server/server_player.h"

int main(int argc, char** argv) { return ServerPlayerMain(argc, argv, kV2Shell); }
