// The real-song suite (real_songs_test.cpp), parametrised by the player
// that plays the song: each executable instantiates it for the engine it
// links (real_songs_v2.cpp, real_songs_dm.cpp).
#pragma once

#include <gtest/gtest.h>

#include <tuple>

#include "tests/support/player_shell_fixture.h"

struct RealSong {
  const char* name;  // the case's name
  const char* package;
  const char* path;
};
extern const RealSong kSongs[5];

// A player and the level it gives a song, in dB over the synthesizer's own.
struct SongPlayer {
  const ShellEngine* shell;
  double gainDb;
};

void PrintTo(const RealSong& song, std::ostream* out);
void PrintTo(const SongPlayer& player, std::ostream* out);

class RealSongs : public PlayerShellTest,
                  public ::testing::WithParamInterface<std::tuple<SongPlayer, RealSong>> {
 protected:
  RealSongs();
  const SongPlayer& Player() const { return std::get<0>(GetParam()); }
  const RealSong& Song() const { return std::get<1>(GetParam()); }
};

// Each song a case of its own, named by the song, so that ctest can play
// them side by side; the prefix names the player, so that the two
// executables' cases differ by name.
std::string RealSongName(const ::testing::TestParamInfo<std::tuple<SongPlayer, RealSong>>& info);
#define INSTANTIATE_REAL_SONGS(prefix, player)                                                  \
  INSTANTIATE_TEST_SUITE_P(                                                                     \
      prefix, RealSongs, ::testing::Combine(::testing::Values(player), ::testing::ValuesIn(kSongs)), \
      RealSongName)
