/*
 * Drives the player shell for a test through window messages and the state it keeps in globals
 * such as mainWindow, listBox, currentTitle and entryCount. The order of set-up matters: the
 * engine is shut down, the layer reset, the title cleared and the generator seeded, and only then
 * is the window opened. Presses are sent and song ends posted and pumped, while files for the
 * shell are written under their host path and named to it by their Windows path. Two fields carry
 * progress between calls: mciSeen and titlesSeen.
 */
#include "tests/support/player_shell_fixture.h"

#include "platform/linux/plat_sound.h"
#include "player/player_shell.h"

// The layer keeps its sound output open for the process; close it before
// exit, as the test process ends without a WinMain to return from.
class CloseSoundAtEnd : public ::testing::Environment {
 public:
  void TearDown() override { plat_sound::CloseOutput(); }
};
// Registered while statics are initialised, so it is in place before the tests run; GoogleTest
// owns and deletes the object.
static ::testing::Environment* const closeSoundAtEnd =
    ::testing::AddGlobalTestEnvironment(new CloseSoundAtEnd);

void ExpectCompleteBinding(const PlayerVariant& variant) {
  SCOPED_TRACE(variant.className);
  EXPECT_NE(variant.className, nullptr);
  EXPECT_NE(variant.title, nullptr);
  EXPECT_NE(variant.engine.Start, nullptr);
  EXPECT_NE(variant.engine.PlayFile, nullptr);
  EXPECT_NE(variant.engine.Replay, nullptr);
  EXPECT_NE(variant.engine.Stop, nullptr);
  EXPECT_NE(variant.engine.Shutdown, nullptr);
  EXPECT_NE(variant.engine.songEndMessage, 0u);
  EXPECT_NE(variant.engine.IsSongEnd, nullptr);
  EXPECT_EQ(variant.engine.setupErrorText != nullptr, variant.startsEngineAtFirstPaint);
}

void PressCommand(int id) { SendMessageA(mainWindow, WM_COMMAND, (WPARAM)id, 0); }

int CaretIndex() { return (int)SendMessageA(listBox, LB_GETCARETINDEX, 0, 0); }

// The limit is rounded up to whole slices: 50 ms gives three of 20. With `ms` at 0 nothing is
// pumped and only the last check counts.
bool PumpInSlices(const std::function<bool()>& done, int ms) {
  // Short slices: the pump sleeps until a message comes, but some of what
  // tests wait for is no message at all.
  const int slice = 20;
  for (int waited = 0; waited < ms; waited += slice) {
    if (testhooks::PumpUntil(done, slice)) return true;
  }
  return done();
}

std::string ShellName(const ::testing::TestParamInfo<const ShellEngine*>& info) {
  return std::string(info.param->name);
}

void PrintTo(const ShellEngine* shell, std::ostream* out) { *out << shell->name; }

void PlayerShellTest::SetUp() {
  dir = MakeScratchDir(setup.scratch);
  ASSERT_NE(dir, "");
  if (setup.openInSetUp) {
    OpenShell();
  } else {
    FreshLayer();
  }
}

// GoogleTest runs this even when SetUp failed, so the engine's Shutdown must also bear being
// called with no window opened.
void PlayerShellTest::TearDown() {
  engine.variant->engine.Shutdown();
  testhooks::PumpMessages(0);
  if (setup.closeSoundAfterEach) plat_sound::CloseOutput();
}

void PlayerShellTest::FreshLayer() {
  // Close what an earlier test left open, then start from a fresh layer:
  // ResetAll also takes down every window and forgets the program's class.
  engine.variant->engine.Shutdown();
  testhooks::ResetAll();
  if (!setup.keepRecords) testhooks::KeepRecords(false);
  // PlayUntil takes an empty title to mean that no song has begun; one left from an earlier test
  // would be noted as this test's first.
  currentTitle[0] = 0;
  SeedRandom(setup.seed);
}

void PlayerShellTest::OpenShell() {
  FreshLayer();
  ASSERT_NE(OpenPlayerWindow(NULL, engine.variant), nullptr);
  testhooks::PumpMessages(0);
  // Commands sent during the opening count as seen, so TakeMciCommands starts with what the test
  // itself causes.
  mciSeen = testhooks::MciCommands().size();
}

void PlayerShellTest::Notify(WPARAM code) {
  engine.postSongEnd(code);
  testhooks::PumpMessages(0);
}

std::string PlayerShellTest::SongFile(const std::string& name, const std::string& bytes) {
  WriteHostFile(Host(name), bytes);
  return WindowsPath(Host(name));
}

std::string PlayerShellTest::Song(const std::string& name, double seconds) {
  return SongFile(name, FixtureMidi(seconds));
}

std::vector<std::string> PlayerShellTest::MakeSongs(const std::vector<std::string>& names,
                                                    double seconds) {
  std::vector<std::string> paths;
  for (const std::string& name : names) paths.push_back(Song(name, seconds));
  return paths;
}

std::string PlayerShellTest::ListFile(const std::string& name,
                                      const std::vector<std::string>& windowsPaths) {
  return SongFile(name, ListBytes(windowsPaths));
}

// The dialog's answer is queued before the press, because the press is sent, not posted, and is
// handled before Press returns.
void PlayerShellTest::LoadList(const std::vector<std::string>& windowsPaths) {
  testhooks::QueueDialogFile(ListFile("list.snl", windowsPaths));
  Press(ID_LIST_OPEN);
}

// A failed ASSERT leaves only this function; the calling test goes on unless it checks
// HasFatalFailure.
void PlayerShellTest::LoadFullList(const std::vector<std::string>& windowsPaths) {
  LoadList(windowsPaths);
  ASSERT_EQ(entryCount, (int)windowsPaths.size());
}

void PlayerShellTest::OpenMidi(const std::string& windowsPath) {
  testhooks::QueueDialogFile(windowsPath);
  Press(ID_MIDI_OPEN);
}

testhooks::ControlInfo PlayerShellTest::ListBoxInfo() {
  for (const testhooks::ControlInfo& control : testhooks::ListControls(mainWindow)) {
    if (control.className == "LISTBOX") return control;
  }
  ADD_FAILURE() << "no list box";
  return testhooks::ControlInfo();
}

void PlayerShellTest::SelectItem(int index) {
  SendMessageA(listBox, LB_SETCURSEL, (WPARAM)index, 0);
}

// With mciSeen at 3 and five commands recorded, this returns the last two and sets mciSeen to 5; a
// second call at once returns none.
std::vector<testhooks::MciCommand> PlayerShellTest::TakeMciCommands() {
  std::vector<testhooks::MciCommand> all = testhooks::MciCommands();
  std::vector<testhooks::MciCommand> fresh;
  for (size_t i = mciSeen; i < all.size(); i++) fresh.push_back(all[i]);
  mciSeen = all.size();
  return fresh;
}

bool PlayerShellTest::PlayUntil(const std::function<bool()>& done, int ms) {
  return PumpInSlices(
      [&] {
        // Before the first song there is no title yet; after it, every
        // change counts.
        std::string title = currentTitle;
        // Titles read as "", "A", "A", "B", "A" are noted as A, B, A. The list is kept across
        // calls, and the title is read before `done`, so the one that ends the wait is included.
        if (titlesSeen.empty() ? !title.empty() : titlesSeen.back() != title)
          titlesSeen.push_back(title);
        return done();
      },
      ms);
}
