// Faults as either player meets them, through the shell's real window
// procedure (player_faults_test.cpp). The suites are parametrised by the
// shell engine; each fault executable instantiates them for the engine it
// links (player_faults_v2.cpp, player_faults_dm.cpp) with
// INSTANTIATE_PLAYER_FAULTS.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/support/player_shell_fixture.h"
#include "tests/system/faults/fault_support.h"

// What a user can see of the player, to tell that a failed command changed
// nothing.
struct Seen {
  std::vector<std::string> items;
  int selected;
  int entryCount;
  int listLoaded;
  int playing;
  int playMode;
  std::string title;
  bool operator==(const Seen& o) const {
    return items == o.items && selected == o.selected && entryCount == o.entryCount &&
           listLoaded == o.listLoaded && playing == o.playing && playMode == o.playMode &&
           title == o.title;
  }
};

class PlayerFaultBase : public PlayerShellTest {
 protected:
  explicit PlayerFaultBase(const ShellEngine& engine) : PlayerShellTest(engine, FaultSetup()) {}
  static Setup FaultSetup();
  void SetUp() override;

  Seen Look();
  // A list of two songs loaded, the first playing in RepeatAll: the state a
  // failed LIST OPEN must leave alone.
  void PlayingList();
  void ExpectOneFileErrorBox();
};

// The cases of one engine.
class PlayerFaultTest : public PlayerFaultBase,
                        public ::testing::WithParamInterface<const ShellEngine*> {
 protected:
  PlayerFaultTest() : PlayerFaultBase(*GetParam()) {}
};

// The list file goes away (or turns into something that cannot be read as
// a file) after the dialog took it and before the player opens it.
struct VanishCase {
  const char* name;
  void (*vanish)(const std::string& hostPath);
};
extern const VanishCase kVanishCases[3];
void PrintTo(const VanishCase& c, std::ostream* out);

class ListVanishTest
    : public PlayerFaultBase,
      public ::testing::WithParamInterface<std::tuple<const ShellEngine*, VanishCase>> {
 protected:
  ListVanishTest() : PlayerFaultBase(*std::get<0>(GetParam())) {}
  const VanishCase& Case() const { return std::get<1>(GetParam()); }
};

// Names that are no file, chosen in the dialogs, turned into after the
// dialog took a real file, or stored in a list: every command returns at
// once with the player's own failure, and the window goes on working.
class NonFileTest
    : public PlayerFaultBase,
      public ::testing::WithParamInterface<std::tuple<const ShellEngine*, NonFileKind>> {
 protected:
  NonFileTest() : PlayerFaultBase(*std::get<0>(GetParam())) {}
  const NonFileKind& Kind() const { return std::get<1>(GetParam()); }
  // Presses `id` under the hang guard, and checks that it came back in time.
  void PressInTime(int id, const char* command);
  // The player still plays a song that is there.
  void ExpectStillPlays();
};

// A case's name from the case beside the engine.
template <class Case>
std::string EngineCaseName(
    const ::testing::TestParamInfo<std::tuple<const ShellEngine*, Case>>& info) {
  return std::string(std::get<1>(info.param).name);
}

// Every player-fault suite on `shell`, its cases named `prefix`/...
// (V2Faults, DmFaults: the sanitizer stage picks sonrel_dm's by name).
#define INSTANTIATE_PLAYER_FAULTS(prefix, shell)                                              \
  INSTANTIATE_TEST_SUITE_P(prefix, PlayerFaultTest, ::testing::Values(&shell), ShellName);    \
  INSTANTIATE_TEST_SUITE_P(                                                                   \
      prefix, ListVanishTest,                                                                 \
      ::testing::Combine(::testing::Values(&shell), ::testing::ValuesIn(kVanishCases)),       \
      EngineCaseName<VanishCase>);                                                            \
  INSTANTIATE_TEST_SUITE_P(                                                                   \
      prefix, NonFileTest,                                                                    \
      ::testing::Combine(::testing::Values(&shell),                                           \
                         ::testing::ValuesIn(kNonFileKinds, kNonFileKinds + kNonFileKindCount)), \
      EngineCaseName<NonFileKind>)
