// Faults of sonrel_v2's sound: no soundfont, an audio output that goes away
// while a song plays, and ten thousand song ends in a row that must leave
// memory where it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine_mci/mci_engine.h"
#include "platform/linux/plat_sound.h"
#include "platform/testhooks.h"
#include "player/player_shell.h"
#include "player/player_state.h"
#include "tests/support/player_shell_fixture.h"
#include "tests/system/faults/fault_support.h"

namespace {

// Standard error into a file for a while; what was written, afterwards.
class StderrCapture {
 public:
  explicit StderrCapture(const std::string& path) : path_(path) {
    fflush(stderr);
    saved_ = dup(2);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    close(fd);
  }
  ~StderrCapture() { Finish(); }
  std::string Finish() {
    if (saved_ >= 0) {
      fflush(stderr);
      dup2(saved_, 2);
      close(saved_);
      saved_ = -1;
    }
    std::string text;
    ReadHostFile(path_, &text);
    return text;
  }

 private:
  std::string path_;
  int saved_ = -1;
};

// One environment setting for the length of a test; the sound output is
// closed on both sides, so that it opens again with the setting in force.
class SoundSetting {
 public:
  SoundSetting(const char* name, const std::string& value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    plat_sound::CloseOutput();
    setenv(name, value.c_str(), 1);
  }
  ~SoundSetting() {
    plat_sound::CloseOutput();
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

class V2FaultTest : public PlayerShellTest {
 protected:
  V2FaultTest() : PlayerShellTest(kV2Shell, V2Setup()) {}
  static Setup V2Setup() {
    Setup setup;
    setup.scratch = "v2-faults";
    setup.seed = 7;
    return setup;
  }

  std::vector<MCIERROR> OpenResults() {
    std::vector<MCIERROR> results;
    for (const testhooks::MciCommand& command : testhooks::MciCommands())
      if (command.message == MCI_OPEN) results.push_back(command.result);
    return results;
  }
};

TEST_F(V2FaultTest, NoSoundfontSaysSoOnStandardErrorPlaysNothingAndKeepsWorking) {
  std::string missing = dir + "/no-such-soundfont.sf2";
  std::vector<std::string> songs = {Song("a.mid", 2), Song("b.mid", 2)};
  {
    SoundSetting setting("SONREL_SOUNDFONT", missing);
    StderrCapture capture(dir + "/stderr.txt");
    LoadFullList(songs);
    Press(ID_PLAY);
    Press(ID_LOOP);
    SendMessageA(listBox, LB_SETCURSEL, 1, 0);
    Press(ID_PLAY);
    std::string said = capture.Finish();
    EXPECT_NE(said.find("soundfont"), std::string::npos) << said;
    EXPECT_NE(said.find(missing), std::string::npos) << said;
    EXPECT_EQ(SongsStarted(), 0);
    std::vector<MCIERROR> opens = OpenResults();
    ASSERT_EQ(opens.size(), 2u);
    for (MCIERROR result : opens) EXPECT_NE(result, 0u);
    // No box: the player's own error path for a song that does not open is
    // to play nothing.
    EXPECT_TRUE(testhooks::MessageBoxesShown().empty());
    EXPECT_STREQ(currentTitle, "b.mid");
    Press(ID_STOP);
    EXPECT_EQ(playing, 0);
    EXPECT_EQ(playMode, Off);
  }
  // With the soundfont back, the same window plays.
  Press(ID_PLAY);
  EXPECT_EQ(SongsStarted(), 1);
  EXPECT_EQ(OpenResults().back(), 0u);
}

// A soundfont setting that names a FIFO or a folder: FluidSynth's own open of
// a FIFO would wait for a writer for ever. It is refused at once as missing.
TEST_F(V2FaultTest, SoundfontThatIsNoFileIsRefusedAtOnce) {
  LoadFullList({Song("a.mid", 2)});
  for (int k = 0; k < kNonFileKindCount; k++) {
    const NonFileKind& kind = kNonFileKinds[k];
    std::string name = kind.name;
    if (name != "Fifo" && name != "Directory" && name != "LinkToFifo") continue;
    SCOPED_TRACE(name);
    std::string soundfont = dir + "/" + name + ".sf2";
    std::string why;
    ASSERT_TRUE(kind.make(soundfont, &why)) << why;
    SoundSetting setting("SONREL_SOUNDFONT", soundfont);
    StderrCapture capture(dir + "/stderr.txt");
    double took = TimedCommand("PLAY with the soundfont a " + name, [this] { Press(ID_PLAY); });
    std::string said = capture.Finish();
    EXPECT_LT(took, CommandBound());
    EXPECT_NE(said.find(soundfont), std::string::npos) << said;
    EXPECT_EQ(SongsStarted(), 0);
    EXPECT_TRUE(testhooks::MessageBoxesShown().empty());
    Press(ID_STOP);
  }
  // With the soundfont back, the same window plays.
  Press(ID_PLAY);
  EXPECT_EQ(SongsStarted(), 1);
}

// The WAV sink's file stops taking bytes while a song plays.
struct SinkCase {
  const char* name;
  bool mount;  // a device that fills up, else a file size limit
};
const SinkCase kSinkCases[] = {{"DeviceFillsUp", true}, {"FileSizeLimit", false}};

class AudioGoneTest : public V2FaultTest, public ::testing::WithParamInterface<SinkCase> {};

TEST_P(AudioGoneTest, SongPlaysOnSilentlyAndStillEndsOnTime) {
  const double kSeconds = 1.0;  // 176 400 bytes of sound a second
  SmallFileSystem fileSystem;
  std::string wav;
  if (GetParam().mount) {
    std::string why;
    if (!fileSystem.Mount(48, &why)) GTEST_SKIP() << why;
    wav = fileSystem.path() + "/out.wav";
  } else {
    wav = dir + "/out.wav";
  }
  std::string song = Song("one.mid", kSeconds);
  SoundSetting setting("SONREL_AUDIO", "wav:" + wav);
  struct rlimit oldLimit;
  getrlimit(RLIMIT_FSIZE, &oldLimit);
  void (*oldSignal)(int) = signal(SIGXFSZ, SIG_IGN);
  if (!GetParam().mount) {
    struct rlimit limit = oldLimit;
    limit.rlim_cur = 40 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  StderrCapture capture(dir + "/stderr.txt");
  testhooks::QueueDialogFile(song);
  Press(ID_MIDI_OPEN);
  auto started = std::chrono::steady_clock::now();
  Press(ID_PLAY);
  ASSERT_EQ(SongsStarted(), 1);
  bool ended = testhooks::PumpUntil([] { return playing == 0; }, 15000);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  setrlimit(RLIMIT_FSIZE, &oldLimit);
  signal(SIGXFSZ, oldSignal);
  std::string said = capture.Finish();
  ASSERT_TRUE(ended) << "the song never ended";
  // Rendering went on in real time without the file: no early end.
  EXPECT_GE(took, kSeconds - 0.05);
  EXPECT_NE(said.find("WAV"), std::string::npos) << said;
  std::string recorded;
  ASSERT_TRUE(ReadHostFile(wav, &recorded));
  EXPECT_LT(recorded.size(), (size_t)(kSeconds * 176400 / 2));
  // The player goes on: the next song plays.
  Press(ID_PLAY);
  EXPECT_EQ(SongsStarted(), 2);
  EXPECT_EQ(playing, 1);
}

INSTANTIATE_TEST_SUITE_P(V2Faults, AudioGoneTest, ::testing::ValuesIn(kSinkCases),
                         [](const ::testing::TestParamInfo<SinkCase>& info) {
                           return std::string(info.param.name);
                         });

// Song ends posted as fast as the shell takes them: each one closes the MCI
// device, opens the next file and plays it. The songs are long, so that no
// real end comes in between.
TEST_F(V2FaultTest, TenThousandSongEndsInRepeatAllLeakNothing) {
  const int kEnds = 10000;
  std::vector<std::string> songs = {Song("a.mid", 120), Song("b.mid", 120), Song("c.mid", 120)};
  LoadFullList(songs);
  Press(ID_LOOP);
  Press(ID_LOOP);
  ASSERT_EQ(playMode, RepeatAll);
  Press(ID_PLAY);
  long residentAtThousand = 0;
  for (int end = 1; end <= kEnds; end++) {
    Notify(MCI_NOTIFY_SUCCESSFUL);
    if (end == 1000) residentAtThousand = ResidentKilobytes();
    if (end % 500 == 0) {
      ASSERT_EQ(Caret(), end % 3);
      ASSERT_EQ(playing, 1);
      ASSERT_EQ(playerDevice.isOpen, 1);
    }
  }
  long residentAtEnd = ResidentKilobytes();
  EXPECT_EQ(Caret(), kEnds % 3);
  EXPECT_EQ(playing, 1);
  EXPECT_STREQ(currentTitle, (std::string(1, (char)('a' + kEnds % 3)) + ".mid").c_str());
  if (!MemoryIsInstrumented()) {
    EXPECT_LE(residentAtEnd, residentAtThousand + 4 * 1024)
        << "resident memory grew from " << residentAtThousand << " kB after 1000 ends to "
        << residentAtEnd << " kB after " << kEnds;
  }
}

}  // namespace
