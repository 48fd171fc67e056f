// The pseudo-random generator behind the Random play mode.
#include "player/player_state.h"

uint32_t randomState;

void SeedRandom(uint32_t seed) { randomState = seed; }

int NextRandom() {
  randomState = randomState * 22695477u + 1u;  // wraps modulo 2^32
  return (int)((randomState >> 16) & 0x7FFF);
}
