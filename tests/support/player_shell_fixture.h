// The player shell under test, for either engine: a fresh layer, a scratch
// folder of the test's own, the main window opened through the shell's own
// start-up (OpenPlayerWindow) with its program's own binding (apps/),
// songs and list files written, the presses and song ends that drive it,
// readers of its list box, and the teardown that shuts the engine down.
// A suite names the engine it runs on: ShellEngine is the fixture's
// parameter, so cases run for both players say so where they are
// instantiated.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "player/player_state.h"
#include "player/player_variant.h"
#include "tests/support/fixture_midi.h"
#include "tests/support/scratch_files.h"
#include "tests/support/windows_path.h"

// One player: the shell bound to one engine, as its program binds it.
struct ShellEngine {
  const char* name;  // "V2", "Dm": for case names
  const PlayerVariant* variant;
  // Posts the engine's song-end message to the main window, carrying
  // `code` where the message carries one (MCI's notify code).
  void (*postSongEnd)(WPARAM code);
  // How many songs the engine has started so far, as the layer saw them.
  int (*songsStarted)();
};

// sonrel_v2: its binding on the MCI engine (shell_engine_v2.cpp).
extern const ShellEngine kV2Shell;
// sonrel_dm: its binding on the DirectMusic engine (shell_engine_dm.cpp).
extern const ShellEngine kDmShell;

// A binding the shell can run: every operation named, a song-end message
// with its test, and a setup error text exactly where the engine is started
// at the first paint (the one place the shell shows it).
void ExpectCompleteBinding(const PlayerVariant& variant);

// What drives an open shell, for programs without a test around them too
// (the sound-server tests' child player).
void PressCommand(int id);
int CaretIndex();
// Dispatches this thread's messages in short slices until `done()` holds
// or `ms` have passed; returns done().
bool PumpInSlices(const std::function<bool()>& done, int ms);

class PlayerShellTest : public ::testing::Test {
 public:
  // How a suite sets the shell up; the defaults suit most.
  struct Setup {
    const char* scratch = "shell";  // the scratch folder's prefix
    unsigned seed = 12345;          // the shell's random generator, before the window opens
    // false: SetUp gives only a fresh layer, and the test opens the window
    // (OpenShell) once it has set what the opening must see.
    bool openInSetUp = true;
    // The layer's sound output closed after each test (else at the end of
    // the process), so that the next one opens it with its own settings.
    bool closeSoundAfterEach = false;
    // false: the layer keeps none of the records only tests read, as in a
    // program's run (the soaks).
    bool keepRecords = true;
  };

 protected:
  explicit PlayerShellTest(const ShellEngine& engine) : engine(engine) {}
  PlayerShellTest(const ShellEngine& engine, const Setup& setup) : engine(engine), setup(setup) {}

  void SetUp() override;
  void TearDown() override;

  // The engine shut down, a fresh layer, no title, the generator seeded.
  void FreshLayer();
  // FreshLayer, then the main window through the shell's own start-up and
  // its first messages (sonrel_dm starts its engine at the first paint).
  void OpenShell();

  // A button's WM_COMMAND to the main window procedure.
  void Press(int id) { PressCommand(id); }
  // The engine's song-end message, posted and dispatched.
  void Notify(WPARAM code);

  std::string Host(const std::string& name) const { return dir + "/" + name; }
  // A file of `bytes` in the scratch folder; its Windows path.
  std::string SongFile(const std::string& name, const std::string& bytes);
  // A fixture song of `seconds`; its Windows path.
  std::string Song(const std::string& name, double seconds);
  std::vector<std::string> MakeSongs(const std::vector<std::string>& names, double seconds);
  // A list file holding `windowsPaths`; its Windows path.
  std::string ListFile(const std::string& name, const std::vector<std::string>& windowsPaths);
  // list.snl holding `windowsPaths`, loaded with LIST OPEN.
  void LoadList(const std::vector<std::string>& windowsPaths);
  // LoadList, and every entry must have come in.
  void LoadFullList(const std::vector<std::string>& windowsPaths);
  // MIDI OPEN answered with one file.
  void OpenMidi(const std::string& windowsPath);

  testhooks::ControlInfo ListBoxInfo();
  std::vector<std::string> ListItems() { return ListBoxInfo().items; }
  void SelectItem(int index);
  int Caret() { return CaretIndex(); }

  // The MCI commands sent since the last call (or since the window opened).
  std::vector<testhooks::MciCommand> TakeMciCommands();
  int SongsStarted() { return engine.songsStarted(); }

  // Pumps until `done`, noting in titlesSeen every title the panel is
  // given on the way.
  bool PlayUntil(const std::function<bool()>& done, int ms = 20000);

  const ShellEngine& engine;
  Setup setup;
  std::string dir;
  std::vector<std::string> titlesSeen;
  size_t mciSeen = 0;
};

// A case's name from its `name` field, for the instantiations.
template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.name);
}
// A shell engine parameter's name, and how its parameter prints (by name,
// so that the case's listing is the same in every run).
std::string ShellName(const ::testing::TestParamInfo<const ShellEngine*>& info);
void PrintTo(const ShellEngine* shell, std::ostream* out);
