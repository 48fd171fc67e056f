// Both players through a private PulseAudio server with the default system
// audio, as a user's desktop plays them, heard on the null sink's monitor:
// a list of three songs in order with their lengths and no gap of note
// between them; a continuous tone with no dropout while every core runs a
// busy loop and the player has no privilege to take real-time scheduling;
// a server killed in the middle of a song, and one that comes back; and the
// servers that are not there or refuse the stream. The players run as child
// programs (tests/system/sound_server/server_player.cpp), and the built programs
// themselves play the list on a private Xvfb.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/fixture_midi.h"
#include "tests/support/scratch_files.h"
#include "tests/support/sound_server.h"
#include "tests/support/sound_stretches.h"
#include "tests/support/windows_path.h"
#ifdef SOUND_SERVER_WITH_X
#include "tests/support/ppm_picture.h"
#include "tests/support/display_fixture.h"
#include "tests/support/x_close.h"
#endif

namespace {

const int kBoundSeconds = 60;  // against a hang, not a speed check

double Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) count++;
  return count;
}

// The monotonic times of a player's "SONG <index> <seconds>" lines.
std::vector<double> SongStarts(const std::string& log) {
  std::vector<double> starts;
  for (size_t at = log.find("SONG "); at != std::string::npos; at = log.find("SONG ", at + 1)) {
    int index = 0;
    double seconds = 0;
    if (sscanf(log.c_str() + at, "SONG %d %lf", &index, &seconds) == 2) starts.push_back(seconds);
  }
  return starts;
}

// The longest a player's window was held by each step of its run
// ("HELD <step> <ms>" lines), or -1 when the step never came.
double HeldMs(const std::string& log, const std::string& step) {
  double most = -1;
  std::string key = "HELD " + step + " ";
  for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1))
    most = std::max(most, atof(log.c_str() + at + key.size()));
  return most;
}

// What `pactl ARGUMENTS` prints as a client of `server`.
std::string Pactl(const SoundServer& server, const std::string& arguments) {
  std::string command = "env -i";
  for (const std::string& setting : SoundServerEnvironment(server)) command += " '" + setting + "'";
  command += " pactl " + arguments + " 2>&1";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  pclose(pipe);
  return out;
}

// The file name of a path.
std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Player {
  const char* name;
  const char* program;
};
const Player kPlayers[] = {{"V2", SERVER_PLAYER_V2}, {"Dm", SERVER_PLAYER_DM}};

class SoundServerTest : public ::testing::TestWithParam<Player> {
 protected:
  void SetUp() override {
    if (!SoundServerInstalled()) GTEST_SKIP() << "pulseaudio and pulseaudio-utils are not installed";
    dir = MakeScratchDir("sound-server");
    ASSERT_NE(dir, "");
  }
  void TearDown() override {
    if (player > 0 && ExitWithin(player, 0) < 0) {
      kill(player, SIGKILL);
      ExitWithin(player, 5);
    }
    StopMonitorRecording(&recording);
    StopSoundServer(&server);
  }

  void StartServer() {
    std::string failure = StartSoundServer(dir + "/server", true, 20, &server);
    ASSERT_EQ(failure, "");
  }
  void Record(const std::string& name) {
    ASSERT_TRUE(StartMonitorRecording(server, dir + "/" + name, 20, &recording))
        << HostFileBytes(dir + "/" + name + ".log");
  }

  // A list of the songs, each written from its MIDI bytes.
  std::string List(const std::vector<std::string>& songs) {
    std::vector<std::string> paths;
    for (size_t i = 0; i < songs.size(); i++) {
      std::string host = dir + "/song" + std::to_string(i) + ".mid";
      WriteHostFile(host, songs[i]);
      paths.push_back(WindowsPath(host));
    }
    WriteHostFile(dir + "/songs.snl", ListBytes(paths));
    return WindowsPath(dir + "/songs.snl");
  }

  // The player as a user's session runs it: without the privilege to take
  // real-time scheduling (root's is dropped from the bounding set).
  void StartPlayer(const std::vector<std::string>& arguments) {
    std::vector<std::string> command;
    if (geteuid() == 0) {
      ASSERT_TRUE(OnPath("setpriv")) << "setpriv (util-linux) is needed to run without CAP_SYS_NICE";
      command = {"setpriv", "--bounding-set", "-sys_nice", "--inh-caps", "-sys_nice"};
    }
    command.push_back(GetParam().program);
    for (const std::string& argument : arguments) command.push_back(argument);
    std::vector<std::string> environment = SoundServerEnvironment(server);
    environment.push_back("SONREL_HEADLESS=1");
    log = dir + "/player.log";
    player = SpawnLoggedChild(command, environment, log);
    ASSERT_GT(player, 0);
  }
  int WaitPlayer() {
    int code = WaitExit(player, kBoundSeconds);
    player = -1;
    return code;
  }

  std::string dir, log;
  SoundServer server;
  MonitorRecording recording;
  pid_t player = -1;
};

TEST_P(SoundServerTest, AListOfThreeSongsPlaysInOrderWithTheirLengthsAndNoGap) {
  // Told apart by their tones: 0.4, 0.8 and 1.2 s, each with 0.5 s of the
  // song's own silence after it, longer than the stream holds at the
  // server, so that the last tone is heard whole before the player closes.
  const double tones[3] = {0.4, 0.8, 1.2};
  const double kSilence = 0.5;
  std::vector<std::string> songs;
  for (int i = 0; i < 3; i++) songs.push_back(ToneSong(tones[i], kSilence, 60 + 12 * i));
  std::string list = List(songs);
  ASSERT_NO_FATAL_FAILURE(StartServer());
  ASSERT_NO_FATAL_FAILURE(Record("three.wav"));
  ASSERT_NO_FATAL_FAILURE(StartPlayer({list}));
  EXPECT_EQ(WaitPlayer(), 0) << HostFileBytes(log);
  SleepMs(300);  // the last release reaches the monitor
  StopMonitorRecording(&recording);

  std::string said = HostFileBytes(log);
  EXPECT_EQ(SongStarts(said).size(), 3u) << said;
  EXPECT_EQ(Count(said, "went away"), 0u) << said;
  double seconds = 0;
  std::vector<Stretch> heard = SoundStretches(HostFileBytes(recording.path), &seconds);
  ASSERT_EQ(heard.size(), 3u) << said;
  for (int i = 0; i < 3; i++) {
    EXPECT_GE(heard[i].Length(), tones[i] - 0.02) << "song " << i;
    EXPECT_LE(heard[i].Length(), tones[i] + 0.15) << "song " << i;  // its release
  }
  // Each song starts where the one before it ends, at its last event: its
  // length apart, within the 10 ms the stretches are read in and the
  // 20 ms a gap may take.
  for (int i = 1; i < 3; i++) {
    double apart = heard[i].start - heard[i - 1].start;
    EXPECT_GE(apart, tones[i - 1] + kSilence - 0.015) << "song " << i;
    EXPECT_LE(apart, tones[i - 1] + kSilence + 0.03) << "song " << i;
  }
}

// STOP through the server: the tone heard is as long as it played, then
// silence (how soon after STOP the server is silent is a benchmark figure,
// bench/through_pulse.sh).
TEST_P(SoundServerTest, StopEndsTheToneAsLongAsItPlayed) {
  const double kPlayed = 1.0;
  std::string list = List({ToneSong(5.0, 0.2, 69)});
  ASSERT_NO_FATAL_FAILURE(StartServer());
  ASSERT_NO_FATAL_FAILURE(Record("stopped.wav"));
  ASSERT_NO_FATAL_FAILURE(StartPlayer({list, "--stop-after", std::to_string(kPlayed)}));
  EXPECT_EQ(WaitPlayer(), 0) << HostFileBytes(log);
  SleepMs(300);
  StopMonitorRecording(&recording);
  std::string said = HostFileBytes(log);
  ASSERT_NE(said.find("STOPPED "), std::string::npos) << said;
  double seconds = 0;
  std::vector<Stretch> heard = SoundStretches(HostFileBytes(recording.path), &seconds);
  ASSERT_EQ(heard.size(), 1u) << said;
  EXPECT_GE(heard[0].Length(), kPlayed - 0.1);
  EXPECT_LE(heard[0].Length(), kPlayed + 0.1);
}

// The cores the test may run on: its affinity, as taskset or a container's
// CPU set gives it.
long UsableCores() {
  cpu_set_t allowed;
  long cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed)
                                                                   : sysconf(_SC_NPROCESSORS_ONLN);
  return cores > 0 ? cores : 1;
}

// Busy loops at ordinary priority, one per core the test may run on (its
// affinity, as taskset or a container's CPU set gives it), for as long as
// they live.
class BusyCores {
 public:
  BusyCores() {
    long cores = UsableCores();
    for (long i = 0; i < (cores > 0 ? cores : 1); i++) {
      pid_t pid = fork();
      if (pid == 0) {
        alarm(120);  // never outlives a test that died
        for (volatile unsigned long n = 0;; n++) {
        }
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~BusyCores() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) ExitWithin(pid, 10);
  }
  size_t Count() const { return pids_.size(); }

 private:
  std::vector<pid_t> pids_;
};

TEST_P(SoundServerTest, AContinuousToneHasNoDropoutWhileEveryCoreIsBusy) {
  const double kTone = 6.0;  // long enough for many scheduling rounds, short for a shared machine
  // The song's own silence after the tone outlasts what the stream holds
  // at the server (up to 300 ms): the tone is out before the player closes
  // (a close right at a song's end is a case of its own, below).
  std::string list = List({ToneSong(kTone, 0.5, 69)});
  ASSERT_NO_FATAL_FAILURE(StartServer());
  ASSERT_NO_FATAL_FAILURE(Record("tone.wav"));
  {
    BusyCores busy;
    ASSERT_GT(busy.Count(), 0u);
    ASSERT_NO_FATAL_FAILURE(StartPlayer({list}));
    EXPECT_EQ(WaitPlayer(), 0) << HostFileBytes(log);
  }
  SleepMs(300);
  StopMonitorRecording(&recording);
  Dropouts dropouts = ToneDropouts(HostFileBytes(recording.path));
  EXPECT_GE(dropouts.toneSeconds, kTone - 0.05);
  EXPECT_EQ(dropouts.count, 0) << dropouts.totalMs << " ms in all, the longest " << dropouts.longestMs
                               << " ms";
}

TEST_P(SoundServerTest, AServerKilledMidSongLeavesTheSongsOnTimeAndOneComingBackPlaysAgain) {
  const double kFirst = 2.5, kSecond = 1.0;  // the songs' lengths: tone, then 0.5 s of silence
  std::string list = List({ToneSong(kFirst - 0.5, 0.5, 60), ToneSong(kSecond - 0.5, 0.5, 72)});
  std::string again = dir + "/again";
  ASSERT_NO_FATAL_FAILURE(StartServer());
  ASSERT_NO_FATAL_FAILURE(StartPlayer({list, again}));
  double until = Now() + kBoundSeconds;
  while (SongStarts(HostFileBytes(log)).empty() && Now() < until) SleepMs(10);
  ASSERT_EQ(SongStarts(HostFileBytes(log)).size(), 1u) << HostFileBytes(log);
  SleepMs(1000);
  KillSoundServer(&server);
  while (HostFileBytes(log).find("END ") == std::string::npos && Now() < until) SleepMs(20);
  std::string said = HostFileBytes(log);
  ASSERT_NE(said.find("END "), std::string::npos) << "the list never ended:\n" << said;
  // The first song ended at its length on the stand-in's clock (ahead of
  // the ear by the server's buffer at most), and the second followed.
  std::vector<double> starts = SongStarts(said);
  ASSERT_EQ(starts.size(), 2u) << said;
  EXPECT_GE(starts[1] - starts[0], kFirst - 0.3) << said;
  EXPECT_LE(starts[1] - starts[0], kFirst + 0.1) << said;
  EXPECT_EQ(Count(said, "went away"), 1u) << said;

  // The server comes back at the same place; the next PLAY plays through it.
  ASSERT_NO_FATAL_FAILURE(StartServer());
  ASSERT_NO_FATAL_FAILURE(Record("again.wav"));
  WriteHostFile(again, "");
  EXPECT_EQ(WaitPlayer(), 0) << HostFileBytes(log);
  SleepMs(300);
  StopMonitorRecording(&recording);
  said = HostFileBytes(log);
  EXPECT_EQ(Count(said, "went away"), 1u) << said;
  EXPECT_NE(said.find("the sound output is back"), std::string::npos) << said;
  double seconds = 0;
  std::vector<Stretch> heard = SoundStretches(HostFileBytes(recording.path), &seconds);
  ASSERT_EQ(heard.size(), 1u) << said;
  EXPECT_GE(heard[0].Length(), kSecond - 0.5 - 0.02);
  EXPECT_LE(heard[0].Length(), kSecond - 0.5 + 0.15);
}

// After a natural end nothing heard is cut: a tone that ends the song, the
// player closing the moment the song has ended, is heard whole (the close
// lets the server play out what it holds).
TEST_P(SoundServerTest, AToneThatEndsTheSongIsHeardWholeWhenThePlayerClosesAtItsEnd) {
  const double kTone = 2.0;
  std::string list = List({ToneSong(kTone, 0.0, 69)});
  ASSERT_NO_FATAL_FAILURE(StartServer());
  ASSERT_NO_FATAL_FAILURE(Record("whole.wav"));
  ASSERT_NO_FATAL_FAILURE(StartPlayer({list}));
  EXPECT_EQ(WaitPlayer(), 0) << HostFileBytes(log);
  SleepMs(300);
  StopMonitorRecording(&recording);
  double seconds = 0;
  std::vector<Stretch> heard = SoundStretches(HostFileBytes(recording.path), &seconds);
  ASSERT_EQ(heard.size(), 1u) << HostFileBytes(log);
  EXPECT_GE(heard[0].Length(), kTone - 0.02) << HostFileBytes(log);
  EXPECT_LE(heard[0].Length(), kTone + 0.15);
}

// Whenever nothing plays the stream rests (corked), so that the server
// suspends the sink; it names the program, its role and the song. Read with
// pactl while the player waits for its second PLAY, which still plays.
struct Rest {
  const char* name;
  bool stopped;  // STOP ended the song, else its natural end
};
const Rest kRests[] = {{"AfterStop", true}, {"AfterTheSongsEnd", false}};

TEST_P(SoundServerTest, TheStreamRestsAndTheSinkSuspendsWhileNothingPlays) {
  for (const Rest& rest : kRests) {
    SCOPED_TRACE(rest.name);
    std::string list = List({ToneSong(0.6, 0.2, 69)});
    std::string again = dir + "/again-" + rest.name;
    ASSERT_NO_FATAL_FAILURE(StartServer());
    std::vector<std::string> arguments = {list};
    if (rest.stopped) arguments.insert(arguments.end(), {"--stop-after", "0.3"});
    arguments.push_back(again);
    unlink((dir + "/player.log").c_str());  // each case's own
    ASSERT_NO_FATAL_FAILURE(StartPlayer(arguments));
    const char* mark = rest.stopped ? "STOPPED " : "END ";
    double until = Now() + kBoundSeconds;
    while (HostFileBytes(log).find(mark) == std::string::npos && Now() < until) SleepMs(20);
    ASSERT_NE(HostFileBytes(log).find(mark), std::string::npos) << HostFileBytes(log);
    std::string inputs, sinks;
    while (Now() < until) {
      inputs = Pactl(server, "list sink-inputs");
      sinks = Pactl(server, "list sinks");
      if (inputs.find("Corked: yes") != std::string::npos &&
          sinks.find("State: SUSPENDED") != std::string::npos)
        break;
      SleepMs(200);
    }
    EXPECT_NE(inputs.find("Corked: yes"), std::string::npos) << inputs;
    EXPECT_NE(sinks.find("State: SUSPENDED"), std::string::npos) << sinks;
    EXPECT_NE(inputs.find("application.name = \"" + BaseName(GetParam().program) + "\""),
              std::string::npos) << inputs;
    // The launcher's icon is the program's name with a hyphen.
    std::string icon = BaseName(GetParam().program);
    std::replace(icon.begin(), icon.end(), '_', '-');
    EXPECT_NE(inputs.find("application.icon_name = \"" + icon + "\""), std::string::npos) << inputs;
    EXPECT_NE(inputs.find("media.role = \"music\""), std::string::npos) << inputs;
    // The MCI device knows its file: the mixer shows the song's name. A
    // segment comes from memory and is named by the song itself, which
    // this one is not.
    const char* shown = std::string(GetParam().name) == "V2" ? "song0" : "Music";
    EXPECT_NE(inputs.find("media.name = \"" + std::string(shown) + "\""), std::string::npos) << inputs;
    // PLAY again wakes it: the song plays to its end.
    WriteHostFile(again, "");
    EXPECT_EQ(WaitPlayer(), 0) << HostFileBytes(log);
    std::string said = HostFileBytes(log);
    EXPECT_EQ(Count(said, "END "), rest.stopped ? 1u : 2u) << said;
    EXPECT_EQ(Count(said, "went away"), 0u) << said;
    StopSoundServer(&server);
  }
}

// A server that does not answer never holds the window: a stopped
// (SIGSTOP) server and a socket that takes the connection and never
// answers. Opening, PLAY, STOP and closing return at once (the bound is
// only against a hang: the figures are the bench's); the server is given
// up with one message, the songs go on without sound, and the next PLAY
// after the server is continued plays through it.
struct Silence {
  const char* name;
  bool stoppedServer;  // else a socket that never answers
  bool midSong;        // the server is stopped while the stream plays
};
const Silence kSilences[] = {{"ServerStoppedBeforeTheStart", true, false},
                             {"ServerStoppedMidSong", true, true},
                             {"SocketThatNeverAnswers", false, false}};

TEST_P(SoundServerTest, AServerThatDoesNotAnswerNeverHoldsTheWindow) {
  const double kHeldBoundMs = 1000;  // a hang waits 3 s or more
  // sonrel_dm's own close gives its notification thread a second.
  const double kCloseBoundMs = 2500;
  for (const Silence& silence : kSilences) {
    SCOPED_TRACE(silence.name);
    // Mid-song: a long first song, stopped a while after the server.
    std::string list = List({ToneSong(silence.midSong ? 5.0 : 1.0, 0.3, 69)});
    std::string again = dir + "/again-" + silence.name;
    int listener = -1;
    std::string mutePath;
    std::vector<std::string> environment;
    if (silence.stoppedServer) {
      ASSERT_NO_FATAL_FAILURE(StartServer());
      ASSERT_NO_FATAL_FAILURE(Record(std::string(silence.name) + ".wav"));
      if (!silence.midSong) {
        ASSERT_EQ(kill(server.server, SIGSTOP), 0);
      }
      environment = SoundServerEnvironment(server);
    } else {
      char socketDir[] = "/tmp/sonrel-mute-XXXXXX";
      ASSERT_NE(mkdtemp(socketDir), nullptr);
      std::string path = std::string(socketDir) + "/native";
      listener = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
      ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      ASSERT_EQ(listen(listener, 16), 0);  // connections wait in the queue, never answered
      environment = NoSoundServerEnvironment(dir + "/client-" + silence.name, "unix:" + path);
      mutePath = path;
    }
    environment.push_back("SONREL_HEADLESS=1");
    log = dir + "/" + silence.name + ".log";
    std::vector<std::string> command;
    if (geteuid() == 0) command = {"setpriv", "--bounding-set", "-sys_nice", "--inh-caps", "-sys_nice"};
    for (const std::string& argument : {std::string(GetParam().program), list, std::string("--stop-after"),
                                        std::string(silence.midSong ? "1.5" : "0.5"), again})
      command.push_back(argument);
    player = SpawnLoggedChild(command, environment, log);
    ASSERT_GT(player, 0);
    if (silence.midSong) {
      double playing = Now() + kBoundSeconds;
      while (SongStarts(HostFileBytes(log)).empty() && Now() < playing) SleepMs(10);
      SleepMs(500);
      ASSERT_EQ(kill(server.server, SIGSTOP), 0);
    }
    // The connection is given up once its own time is out, and said once.
    double until = Now() + kBoundSeconds;
    while (HostFileBytes(log).find("does not answer") == std::string::npos && Now() < until) SleepMs(50);
    std::string said = HostFileBytes(log);
    ASSERT_NE(said.find("STOPPED "), std::string::npos) << said;
    EXPECT_EQ(Count(said, "does not answer"), 1u) << said;
    EXPECT_GE(HeldMs(said, "open"), 0) << said;
    EXPECT_LT(HeldMs(said, "open"), kHeldBoundMs) << said;
    EXPECT_LT(HeldMs(said, "play"), kHeldBoundMs) << said;
    EXPECT_LT(HeldMs(said, "stop"), kHeldBoundMs) << said;
    if (silence.stoppedServer) {
      ASSERT_EQ(kill(server.server, SIGCONT), 0);
    }
    WriteHostFile(again, "");
    EXPECT_EQ(WaitPlayer(), 0) << HostFileBytes(log);
    said = HostFileBytes(log);
    EXPECT_EQ(Count(said, "END "), 1u) << said;  // the second PLAY ran to its end
    EXPECT_LT(HeldMs(said, "play"), kHeldBoundMs) << said;
    EXPECT_GE(HeldMs(said, "close"), 0) << said;
    EXPECT_LT(HeldMs(said, "close"), kCloseBoundMs) << said;
    if (silence.stoppedServer) {
      // Continued, the server plays the next PLAY's song.
      SleepMs(300);
      StopMonitorRecording(&recording);
      EXPECT_NE(said.find("the sound output is back"), std::string::npos) << said;
      double seconds = 0;
      std::vector<Stretch> heard = SoundStretches(HostFileBytes(recording.path), &seconds);
      // Mid-song, what the server played of the first song comes first.
      ASSERT_EQ(heard.size(), silence.midSong ? 2u : 1u) << said;
      EXPECT_GE(heard.back().Length(), 1.0 - 0.02);
      StopSoundServer(&server);
    } else {
      EXPECT_EQ(Count(said, "does not answer"), 1u) << said;
      close(listener);
      unlink(mutePath.c_str());
      rmdir(mutePath.substr(0, mutePath.rfind('/')).c_str());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Players, SoundServerTest, ::testing::ValuesIn(kPlayers),
                         [](const ::testing::TestParamInfo<Player>& info) {
                           return std::string(info.param.name);
                         });

// ------------------------------------------------------------------ stalls
// The server stopped (SIGSTOP, then SIGCONT) or its sink suspended for a
// while, during a list in repeat all or during one long song: the songs go
// on on the stand-in's clock, and within half a second of the server or
// sink running again the monitor holds the music, from where the song is,
// to the STOP; one message says what happened. Every case has a server, a
// recorder and a player of its own, and they run side by side, both players
// at once, four cases a core: a loaded machine.
//
// What was heard is read from the recording's samples, by their place in
// it, never by when the recorder got them (a recorder that falls behind
// on a busy machine delivers late what the sink played on time). The null
// sink plays on the wall clock, a stopped server catching up with silence
// when continued; a suspended sink records nothing while it rests. The
// recording's end is the STOP, so the event's place in it is counted back
// from there.
struct Stall {
  const char* name;
  bool serverStopped;  // else the sink is suspended
  double seconds;
};
const Stall kStalls[] = {{"ServerStopped1500ms", true, 1.5},
                         {"ServerStopped2500ms", true, 2.5},
                         {"SinkSuspended2500ms", false, 2.5},
                         {"SinkSuspended4s", false, 4.0}};

// The 16-bit stereo samples after a WAV's header ("data" chunk), whatever
// the header's length.
size_t WavDataStart(const std::string& wav) {
  size_t at = wav.find("data");
  return at == std::string::npos || at + 8 > wav.size() ? std::string::npos : at + 8;
}

// Which 10-ms blocks of a recording's left channel hold sound.
std::vector<bool> LoudBlocks(const std::string& wav) {
  std::vector<bool> loud;
  size_t data = WavDataStart(wav);
  if (data == std::string::npos) return loud;
  const size_t kBlock = 441 * 4;
  for (size_t from = data; from + kBlock <= wav.size(); from += kBlock) {
    int most = 0;
    for (size_t i = from; i < from + kBlock; i += 4)
      most = std::max(most, abs(int(int16_t(uint8_t(wav[i]) | (uint8_t(wav[i + 1]) << 8)))));
    loud.push_back(most > 300);
  }
  return loud;
}

struct StallCase {
  std::string name, dir, log, list, stopFile;
  Stall stall;
  bool longSong = false;
  const Player* who = nullptr;
  SoundServer server;
  MonitorRecording recording;
  pid_t player = -1;
  double asked = 0;    // when the server was stopped or the sink's suspension asked for
  double began = 0;    // when that was done
  double resuming = 0; // when the server was continued or the sink's run asked for
  double resumed = 0;  // when the sink runs again
};

const double kStartAfter = 3.0;  // of music before the event
const double kAfter = 5.0;       // of music after it, to the STOP
const double kBlock = 0.01;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Under the sanitizers the player's own steps (a song's end and the next
// song's start, the stream's revival) run several times slower, and a busy
// machine made a song's change 120 ms and the music's return 0.57 s: the
// bounds below are the plain build's, twice and three times over.
const double kBackWithin = 1.0;
const int kGapBlocks = 15;
#else
const double kBackWithin = 0.5;  // from the server or sink running to music on the monitor
// A silence of the music: the songs' own ends in repeat all are 20-30 ms.
const int kGapBlocks = 5;
#endif
// The recording's length against the log's times: the last sound's
// release a few blocks after the STOP.
const double kSlack = 0.15;
// A place in the recording read back from the STOP: early by as much as
// the release after the STOP, which is longer on a busy machine.
const double kPlace = 0.4;
// What the server held when stopped (its buffer and its sink's own
// part) is heard when it is continued, with its release.
const double kHeld = 0.45;

// One batch of cases, side by side: servers and recorders, the players
// started one at a time, the events at once, then what each heard.
void RunStallBatch(std::vector<StallCase>& cases, const std::vector<std::string>& songs) {
  for (StallCase& c : cases) {
    mkdir(c.dir.c_str(), 0700);
    std::vector<std::string> paths;
    std::vector<std::string> own = c.longSong ? std::vector<std::string>{ToneSong(40.0, 0.5, 69)} : songs;
    for (size_t i = 0; i < own.size(); i++) {
      std::string host = c.dir + "/song" + std::to_string(i) + ".mid";
      WriteHostFile(host, own[i]);
      paths.push_back(WindowsPath(host));
    }
    WriteHostFile(c.dir + "/songs.snl", ListBytes(paths));
    c.list = WindowsPath(c.dir + "/songs.snl");
    c.stopFile = c.dir + "/stop";
    ASSERT_EQ(StartSoundServer(c.dir + "/server", true, 20, &c.server), "") << c.name;
    ASSERT_TRUE(StartMonitorRecording(c.server, c.dir + "/heard.wav", 20, &c.recording)) << c.name;
  }
  for (StallCase& c : cases) {
    std::vector<std::string> command;
    if (geteuid() == 0) command = {"setpriv", "--bounding-set", "-sys_nice", "--inh-caps", "-sys_nice"};
    for (const std::string& argument :
         {std::string(c.who->program), c.list, std::string("--loop"), std::string(c.longSong ? "0" : "2"),
          std::string("--stop-after"), std::to_string(kBoundSeconds), std::string("--stop-when"), c.stopFile})
      command.push_back(argument);
    std::vector<std::string> environment = SoundServerEnvironment(c.server);
    environment.push_back("SONREL_HEADLESS=1");
    c.log = c.dir + "/player.log";
    c.player = SpawnLoggedChild(command, environment, c.log);
    ASSERT_GT(c.player, 0) << c.name;
    // One start at a time: sixteen players loading their instruments at
    // once on a machine of two cores starve those already playing, which
    // is no stall of a server's.
    double until = Now() + kBoundSeconds;
    while (SongStarts(HostFileBytes(c.log)).empty() && Now() < until) SleepMs(20);
  }
  SleepMs(int(kStartAfter * 1000));
  // The events, all begun together, each on a thread of its own (a pactl
  // takes a while on a busy machine): ended after its own time, and the
  // STOP a while after that.
  std::vector<std::thread> events;
  for (StallCase& c : cases)
    events.emplace_back([&c] {
      c.asked = Now();
      if (c.stall.serverStopped)
        kill(c.server.server, SIGSTOP);
      else
        Pactl(c.server, "suspend-sink out 1");
      c.began = Now();
      SleepMs(std::max(0, int((c.asked + c.stall.seconds - Now()) * 1000)));
      c.resuming = Now();
      if (c.stall.serverStopped)
        kill(c.server.server, SIGCONT);
      else
        Pactl(c.server, "suspend-sink out 0");
      c.resumed = Now();
      SleepMs(int(kAfter * 1000));
      WriteHostFile(c.stopFile, "");
    });
  for (std::thread& event : events) event.join();
  for (StallCase& c : cases) EXPECT_EQ(WaitExit(c.player, kBoundSeconds), 0) << c.name << HostFileBytes(c.log);
  SleepMs(300);
  for (StallCase& c : cases) {
    StopMonitorRecording(&c.recording);
    StopSoundServer(&c.server);
  }

  for (StallCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string said = HostFileBytes(c.log);
    EXPECT_EQ(Count(said, "sonrel:"), 1u) << said;  // one message for the event
    size_t at = said.find("STOPPED ");
    ASSERT_NE(at, std::string::npos) << said;
    double stopped = atof(said.c_str() + at + 8);
    std::vector<double> starts = SongStarts(said);
    ASSERT_FALSE(starts.empty()) << said;
    std::vector<bool> loud = LoudBlocks(HostFileBytes(c.recording.path));
    size_t first = std::find(loud.begin(), loud.end(), true) - loud.begin();
    ASSERT_LT(first, loud.size()) << "nothing heard\n" << said;
    size_t last = loud.size() - 1 - (std::find(loud.rbegin(), loud.rend(), true) - loud.rbegin());
    // Where the event began and where the sink ran again, counted back
    // from the STOP; the server's own time stopped is in the recording as
    // silence, a suspension is not. The music before the event is the
    // start's, on a busy machine: the load case's subject, not this one's.
    double end = double(last + 1) * kBlock;
    double runsFrom = end - (stopped - c.resuming) - kPlace;
    double runsBy = end - (stopped - c.resumed) + kSlack;
    double stalledFrom = c.stall.serverStopped ? runsFrom - (c.resuming - c.asked) : runsFrom;
    ASSERT_GT(stalledFrom, double(first) * kBlock) << "the music began after the event\n" << said;
    // The silences from the event to the STOP: all of them within the
    // event and the half second after it.
    std::string gaps;
    double silent = 0;
    for (size_t i = size_t(stalledFrom / kBlock); i <= last;) {
      if (loud[i]) {
        i++;
        continue;
      }
      size_t j = i;
      while (!loud[j]) j++;
      if (int(j - i) >= kGapBlocks) {
        double from = double(i) * kBlock, to = double(j) * kBlock;
        silent += to - from;
        char text[96];
        snprintf(text, sizeof text, " %.2f-%.2f s", from, to);
        gaps += text;
        EXPECT_LE(to, runsBy + kBackWithin)
            << "a silence after the sink ran again (" << runsBy << " s):" << text;
      }
      i = j;
    }
    // The music lost from the event on is the event's own time and the
    // half second after it at most: the songs played on meanwhile.
    double span = end - stalledFrom;
    double heard = span - silent;
    double expected = c.stall.serverStopped ? span - (c.resumed - c.asked) : span;
    EXPECT_GE(heard, expected - kBackWithin - kSlack)
        << "heard " << heard << " s of " << span << " s recorded from the event, the event "
        << c.resumed - c.asked << " s; the silences:" << gaps << "; the sink ran again at " << runsFrom
        << "-" << runsBy << " s\n"
        << said;
    // And a stopped server's time was not heard: only what it held.
    if (c.stall.serverStopped) {
      EXPECT_LE(heard, span - (c.resuming - c.began) + kHeld + kSlack) << "silences:" << gaps;
    }
  }
}

TEST(SoundServerStallTest, AStoppedServerOrSuspendedSinkCostsItsOwnTimeOfMusicAndNotANoteMore) {
  if (!SoundServerInstalled()) GTEST_SKIP() << "pulseaudio and pulseaudio-utils are not installed";
  std::string root = MakeScratchDir("sound-server-stall");
  ASSERT_NE(root, "");
  // Songs of 2 s, a tone with 0.1 s of the song's own silence after it
  // (which the tone's release fills), and one long song of a tone.
  std::vector<std::string> songs = {ToneSong(1.9, 0.1, 60), ToneSong(1.9, 0.1, 67), ToneSong(1.9, 0.1, 72)};
  std::vector<StallCase> all;
  for (const Player& who : kPlayers)
    for (const Stall& stall : kStalls)
      for (bool longSong : {false, true}) {
        StallCase c;
        c.name = std::string(who.name) + "-" + stall.name + (longSong ? "-LongSong" : "-RepeatAll");
        c.dir = root + "/" + c.name;
        c.stall = stall;
        c.longSong = longSong;
        c.who = &who;
        all.push_back(c);
      }
  // Four cases a core at once at the most: each is a player, a server and a
  // recorder, and sixteen side by side on two cores starve the players
  // themselves, which is no stall of a server's.
  size_t batch = size_t(std::max(4L, 4 * UsableCores()));
  for (size_t from = 0; from < all.size(); from += batch) {
    std::vector<StallCase> cases(all.begin() + from, all.begin() + std::min(all.size(), from + batch));
    RunStallBatch(cases, songs);
    if (HasFatalFailure()) return;
  }
}

// ------------------------------------------------------------------ songs of no length
// A list of songs that end where they start, in each repeat mode, through
// the silent sink: each song ends a block after its start at the earliest,
// as through any other sink, so the player is near idle and never spins a
// core. The bound is generous: a spin takes a whole core and more. Under the
// sanitizers each song's start (its panel painted, its file read) costs
// about four times the CPU, some 0.6 of a core here, still short of a spin.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const double kIdleBound = 0.9;
#else
const double kIdleBound = 0.35;
#endif
struct EmptyList {
  const char* name;
  int loops;  // LOOP presses: 1 repeat one, 2 repeat all, 3 random
};
const EmptyList kEmptyLists[] = {{"RepeatOne", 1}, {"RepeatAll", 2}, {"Random", 3}};

// The CPU time (user and system, seconds) of a running child, from /proc.
double CpuSeconds(pid_t pid) {
  std::string stat = HostFileBytes("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  unsigned long user = 0, system = 0;
  // After the name: state, then fields 4 to 13, then utime and stime.
  if (sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user,
             &system) != 2)
    return -1;
  return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

// A song of no events but its track's end.
std::string EmptySong() {
  std::string track("\x00\xFF\x2F\x00", 4);
  std::string song = "MThd";
  PutBigEndian32(&song, 6);
  song += std::string("\x00\x00\x00\x01\x01\xE0", 6);  // format 0, one track, 480 ticks a quarter
  song += "MTrk";
  PutBigEndian32(&song, track.size());
  return song + track;
}

TEST(EmptySongsTest, AListOfSongsOfNoLengthInARepeatModeLeavesThePlayerNearIdle) {
  const double kMeasured = 3.0;
  std::string dir = MakeScratchDir("empty-songs");
  ASSERT_NE(dir, "");
  std::vector<std::string> paths;
  for (int i = 0; i < 3; i++) {
    std::string host = dir + "/empty" + std::to_string(i) + ".mid";
    WriteHostFile(host, EmptySong());
    paths.push_back(WindowsPath(host));
  }
  // All side by side, each measured over the same seconds; each player opens
  // a list of its own, as a list is opened exclusively and a second player
  // opening it at the same moment is refused.

  struct Run {
    std::string name, log;
    pid_t pid;
    double cpu;
  };
  std::vector<Run> runs;
  for (const Player& who : kPlayers)
    for (const EmptyList& mode : kEmptyLists) {
      std::vector<std::string> environment = EnvironmentWithout({"SONREL_AUDIO="});
      environment.push_back("SONREL_AUDIO=none");
      environment.push_back("SONREL_HEADLESS=1");
      Run run;
      run.name = std::string(who.name) + "-" + mode.name;
      run.log = dir + "/" + run.name + ".log";
      std::string list = dir + "/" + run.name + ".snl";
      WriteHostFile(list, ListBytes(paths));
      run.pid = SpawnLoggedChild({who.program, WindowsPath(list), "--loop",
                                  std::to_string(mode.loops), "--stop-after", std::to_string(kMeasured + 2.0)},
                                 environment, run.log);
      ASSERT_GT(run.pid, 0);
      runs.push_back(run);
    }
  double until = Now() + kBoundSeconds;
  for (Run& run : runs)
    while (SongStarts(HostFileBytes(run.log)).empty() && Now() < until) SleepMs(20);
  SleepMs(500);  // past the start: the songs follow each other now
  for (Run& run : runs) run.cpu = CpuSeconds(run.pid);
  double wallBefore = Now();
  SleepMs(int(kMeasured * 1000));
  for (Run& run : runs) run.cpu = CpuSeconds(run.pid) - run.cpu;
  double wall = Now() - wallBefore;
  for (Run& run : runs) {
    SCOPED_TRACE(run.name);
    EXPECT_EQ(WaitExit(run.pid, kBoundSeconds), 0) << HostFileBytes(run.log);
    std::string said = HostFileBytes(run.log);
    EXPECT_FALSE(SongStarts(said).empty()) << said;
    EXPECT_LT(run.cpu / wall, kIdleBound) << "the player took " << run.cpu << " s of CPU in " << wall << " s";
    EXPECT_NE(said.find("STOPPED "), std::string::npos) << said;
  }
}

#ifdef SOUND_SERVER_WITH_X
// ------------------------------------------------------------------ the programs
// The built programs themselves, on a private Xvfb with the GTK display,
// clicked with xdotool, their list answered by the dialog script, their
// sound through the server: a user's desktop, but for the window manager.
struct Program {
  const char* name;
  const char* path;
  const char* title;
};
const Program kPrograms[] = {{"SonrelV2", SONREL_V2_PROGRAM, "Sonrel Ver 2\\.06"},
                             {"SonrelDm", SONREL_DM_PROGRAM, "Sonrel DM Ver 1\\.00"}};

// Pixels of a kind in a rectangle of the window.
int Pixels(const Picture& p, int x0, int y0, int width, int height, bool (*kind)(int, int, int)) {
  int count = 0;
  for (int y = y0; y < y0 + height && y < p.height; y++)
    for (int x = x0; x < x0 + width && x < p.width; x++) {
      int r, g, b;
      p.At(x, y, &r, &g, &b);
      if (kind(r, g, b)) count++;
    }
  return count;
}
bool BlueKind(int r, int g, int b) { return r <= 8 && g <= 8 && b >= 128; }
bool GreenKind(int r, int g, int b) { return r <= 8 && b <= 8 && g >= 128; }
bool HighlightKind(int r, int g, int b) { return r == 0 && g == 120 && b == 215; }
// The panel's STOP and PLAY marks, and the list's first item selected.
bool Stopped(const Picture& p) { return p.width == 360 && Pixels(p, 128, 68, 64, 16, BlueKind) > 0; }
bool Playing(const Picture& p) { return p.width == 360 && Pixels(p, 128, 68, 64, 16, GreenKind) > 0; }
bool FirstSelected(const Picture& p) { return Pixels(p, 194, 0, 140, 16, HighlightKind) > 0; }

DisplaySettings ProgramDisplaySettings() {
  DisplaySettings settings;
  settings.screen = "1024x768x24";
  settings.tools = {"xdotool", "import"};
  settings.waitSeconds = 20;
  return settings;
}

class ProgramThroughServerTest : public OnPrivateDisplay<::testing::TestWithParam<Program>> {
 protected:
  ProgramThroughServerTest() : OnPrivateDisplay(ProgramDisplaySettings()) {}

  void SetUp() override {
    OnPrivateDisplay::SetUp();
    if (!DisplayReady()) return;
    if (!SoundServerInstalled()) GTEST_SKIP() << "pulseaudio and pulseaudio-utils are not installed";
    dir = MakeScratchDir("sound-server-program");
    ASSERT_NE(dir, "");
    ASSERT_EQ(StartSoundServer(dir + "/server", true, 20, &server), "");
  }
  void TearDown() override {
    if (program > 0 && ExitWithin(program, 0) < 0) {
      kill(program, SIGKILL);
      ExitWithin(program, 5);
    }
    StopMonitorRecording(&recording);
    StopSoundServer(&server);
    OnPrivateDisplay::TearDown();
  }
  Picture Shot() {
    std::string path = dir + "/shot.ppm";
    std::string command = "DISPLAY=" + xvfb.name + " import -depth 8 -window " + window + " '" + path +
                          "' 2>/dev/null";
    if (system(command.c_str()) != 0) return Picture();
    return ReadPpm(path);
  }
  bool WaitForPicture(bool (*ready)(const Picture&)) {
    double until = Now() + kBoundSeconds;
    while (Now() < until) {
      Picture p = Shot();
      if (p.Valid() && ready(p)) return true;
      SleepMs(100);
    }
    return false;
  }
  void Click(int px, int py) {
    RunXdotool(xvfb.name, "mousemove --window " + window + " " + std::to_string(px) + " " +
                           std::to_string(py) + " click 1",
               20);
  }

  std::string dir, window;
  SoundServer server;
  MonitorRecording recording;
  pid_t program = -1;
};

TEST_P(ProgramThroughServerTest, AListOfThreeSongsPlaysInOrderAndTheWindowClosesWithZero) {
  const double tones[3] = {0.4, 0.8, 1.2};
  const double kSilence = 0.3;
  std::vector<std::string> paths;
  for (int i = 0; i < 3; i++) {
    std::string host = dir + "/song" + std::to_string(i) + ".mid";
    WriteHostFile(host, ToneSong(tones[i], kSilence, 60 + 12 * i));
    paths.push_back(WindowsPath(host));
  }
  WriteHostFile(dir + "/songs.snl", ListBytes(paths));
  WriteHostFile(dir + "/answers.txt", "file " + WindowsPath(dir + "/songs.snl") + "\n");
  ASSERT_TRUE(StartMonitorRecording(server, dir + "/three.wav", 20, &recording));

  std::vector<std::string> command;
  if (geteuid() == 0) command = {"setpriv", "--bounding-set", "-sys_nice", "--inh-caps", "-sys_nice"};
  command.push_back(GetParam().path);
  std::vector<std::string> environment = SoundServerEnvironment(server);
  for (const std::string& setting :
       {"DISPLAY=" + xvfb.name, std::string("GDK_BACKEND=x11"), std::string("GSETTINGS_BACKEND=memory"),
        std::string("NO_AT_BRIDGE=1"), "SONREL_DIALOG_ANSWERS=" + dir + "/answers.txt"})
    environment.push_back(setting);
  for (size_t i = 0; i < environment.size(); i++)
    if (environment[i].compare(0, 16, "SONREL_HEADLESS=") == 0) environment.erase(environment.begin() + long(i--));
  std::string log = dir + "/program.log";
  program = SpawnLoggedChild(command, environment, log);
  ASSERT_GT(program, 0);
  window = WaitForWindow(xvfb.name, GetParam().title, kBoundSeconds);
  ASSERT_FALSE(window.empty()) << HostFileBytes(log);
  ASSERT_TRUE(WaitForPicture(Stopped)) << "the panel never showed\n" << HostFileBytes(log);

  Click(144, 48);  // LIST OPEN, answered by the script
  ASSERT_TRUE(WaitForPicture(FirstSelected)) << HostFileBytes(log);
  Click(32, 16);  // PLAY
  ASSERT_TRUE(WaitForPicture(Playing)) << HostFileBytes(log);
  // The mixer tells the programs apart: the stream names its program.
  std::string inputs = Pactl(server, "list sink-inputs");
  EXPECT_NE(inputs.find("application.name = \"" + BaseName(GetParam().path) + "\""), std::string::npos)
      << inputs;
  EXPECT_NE(inputs.find("media.role = \"music\""), std::string::npos) << inputs;
  ASSERT_TRUE(WaitForPicture(Stopped)) << "the list never ended\n" << HostFileBytes(log);
  SleepMs(300);
  StopMonitorRecording(&recording);
  ASSERT_TRUE(AskWindowToClose(xvfb.name.c_str(), strtoul(window.c_str(), nullptr, 10)));
  EXPECT_EQ(ExitWithin(program, kBoundSeconds), 0) << HostFileBytes(log);
  program = -1;

  double seconds = 0;
  std::vector<Stretch> heard = SoundStretches(HostFileBytes(recording.path), &seconds);
  ASSERT_EQ(heard.size(), 3u) << HostFileBytes(log);
  for (int i = 0; i < 3; i++) {
    EXPECT_GE(heard[i].Length(), tones[i] - 0.02) << "song " << i;
    EXPECT_LE(heard[i].Length(), tones[i] + 0.15) << "song " << i;
  }
  for (int i = 1; i < 3; i++) {
    double apart = heard[i].start - heard[i - 1].start;
    EXPECT_GE(apart, tones[i - 1] + kSilence - 0.015) << "song " << i;
    EXPECT_LE(apart, tones[i - 1] + kSilence + 0.03) << "song " << i;
  }
  EXPECT_EQ(Count(HostFileBytes(log), "went away"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramThroughServerTest, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& info) {
                           return std::string(info.param.name);
                         });
#endif

// ------------------------------------------------------------------ no server
// Where the system's audio cannot be had at all.
struct Absence {
  const char* name;
  const char* pulseServer;  // "" none set; "refusing": a server with no sink
  const char* said;         // what PulseAudio's reason contains
};
const Absence kAbsences[] = {
    {"NoServerAtAll", "", "PulseAudio"},
    {"PulseServerPointsNowhere", "unix:/nonexistent/sonrel/native", "PulseAudio"},
    {"ServerRefusesTheStream", "refusing", "PulseAudio"},
};

class NoSoundServerTest : public ::testing::TestWithParam<Absence> {
 protected:
  void SetUp() override {
    dir = MakeScratchDir("no-sound-server");
    ASSERT_NE(dir, "");
    std::string pulseServer = GetParam().pulseServer;
    if (pulseServer == "refusing") {
      if (!SoundServerInstalled()) GTEST_SKIP() << "pulseaudio and pulseaudio-utils are not installed";
      ASSERT_EQ(StartSoundServer(dir + "/server", false, 20, &server), "");
      pulseServer = "unix:" + server.socket;
    }
    environment = NoSoundServerEnvironment(dir + "/client", pulseServer);
    environment.push_back("SONREL_HEADLESS=1");
  }
  void TearDown() override { StopSoundServer(&server); }

  // Runs `arguments` to its end; its exit code, its output in *said.
  int Run(const std::vector<std::string>& arguments, std::string* said) {
    std::string log = dir + "/program.log";
    pid_t pid = SpawnLoggedChild(arguments, environment, log);
    if (pid < 0) return -2;
    int code = WaitExit(pid, kBoundSeconds);
    *said = HostFileBytes(log);
    return code;
  }

  std::string dir;
  SoundServer server;
  std::vector<std::string> environment;
};

TEST_P(NoSoundServerTest, SonrelDmShowsItsSetupErrorSaysWhyAndExitsWithZero) {
  std::string said;
  EXPECT_EQ(Run({SONREL_DM_PROGRAM}, &said), 0) << said;
  EXPECT_NE(said.find("no audio output could be opened"), std::string::npos) << said;
  EXPECT_NE(said.find(GetParam().said), std::string::npos) << said;
  EXPECT_NE(said.find("\"setup error\": Direct Music setup error"), std::string::npos) << said;
  // It has closed: it is started again, there is no PLAY to press.
  EXPECT_NE(said.find("then start the program again"), std::string::npos) << said;
  EXPECT_EQ(said.find("PLAY again"), std::string::npos) << said;
}

// The MCI device does not open, which the player meets as any song that
// does not open: it plays nothing and takes itself as playing until STOP.
TEST_P(NoSoundServerTest, SonrelV2SaysWhyAtPlayStopsAndClosesWithZero) {
  std::string song = dir + "/song.mid";
  WriteHostFile(song, ToneSong(0.3, 0.2, 69));
  WriteHostFile(dir + "/list.snl", ListBytes({WindowsPath(song)}));
  std::string said;
  EXPECT_EQ(Run({SERVER_PLAYER_V2, WindowsPath(dir + "/list.snl"), "--stop-after", "1"}, &said), 0)
      << said;
  EXPECT_EQ(Count(said, "no audio output could be opened"), 1u) << said;
  EXPECT_NE(said.find("then press PLAY again"), std::string::npos) << said;
  EXPECT_NE(said.find(GetParam().said), std::string::npos) << said;
  EXPECT_NE(said.find("STOPPED "), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(Absences, NoSoundServerTest, ::testing::ValuesIn(kAbsences),
                         [](const ::testing::TestParamInfo<Absence>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
