// sonrel_dm end to end: the built program on a private Xvfb display with
// the real GTK file dialog, a list opened and played with its sound
// rendered into a WAV file, then closed as a window manager closes it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/engine_dm/dm_fixture.h"

extern char** environ;

namespace {

#if defined(SONREL_DM_PROGRAM) && defined(X_CLOSE_WINDOW)

const int kWaitSeconds = 30;

void SleepMs(int ms) { usleep((useconds_t)ms * 1000); }

bool OnPath(const char* tool) {
  std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return system(command.c_str()) == 0;
}

pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            int keepOpen) {
  std::vector<char*> argv, envp;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(NULL);
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(NULL);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Quiet children; a descriptor the child must not keep is closed.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (keepOpen >= 0) posix_spawn_file_actions_addclose(&actions, keepOpen);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, NULL, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The exit code, or -1 when the process did not end in time (it is then
// killed) or ended by a signal.
int WaitExit(pid_t pid, int seconds) {
  for (int waited = 0; waited < seconds * 10; waited++) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    SleepMs(100);
  }
  kill(pid, SIGKILL);
  waitpid(pid, NULL, 0);
  return -1;
}

// Frames of a 16-bit stereo WAV file whose louder channel exceeds `level`,
// in total and among its last `tail` frames; the sample rate.
struct Loudness {
  size_t loud = 0;
  size_t loudInTail = 0;
  size_t frames = 0;
  unsigned rate = 0;
};

Loudness MeasureWav(const std::string& path, size_t tail, int level) {
  Loudness result;
  FILE* file = fopen(path.c_str(), "rb");
  if (file == NULL) return result;
  std::vector<unsigned char> bytes;
  unsigned char chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  fclose(file);
  if (bytes.size() < 44) return result;
  result.rate = bytes[24] | bytes[25] << 8 | bytes[26] << 16 | (unsigned)bytes[27] << 24;
  result.frames = (bytes.size() - 44) / 4;
  for (size_t i = 0; i < result.frames; i++) {
    size_t at = 44 + i * 4;
    int left = (int16_t)(bytes[at] | bytes[at + 1] << 8);
    int right = (int16_t)(bytes[at + 2] | bytes[at + 3] << 8);
    if (abs(left) <= level && abs(right) <= level) continue;
    result.loud++;
    if (i + tail >= result.frames) result.loudInTail++;
  }
  return result;
}

class EngineDmEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_THREAD__)
    // The display side's system libraries (GIO, GTK) are not built with the
    // thread sanitizer; their own threads would be reported, not ours.
    GTEST_SKIP() << "not under ThreadSanitizer";
#endif
    if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    dir = MakeScratchDir();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The server picks a free display and writes its number, so tests that
    // run side by side never share one.
    xvfb = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                  "-nolisten", "tcp"},
                 BaseEnvironment(), fds[0]);
    close(fds[1]);
    ASSERT_GT(xvfb, 0);
    std::string number;
    struct pollfd ready = {fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && poll(&ready, 1, kWaitSeconds * 1000) > 0) {
      char text[16];
      ssize_t got = read(fds[0], text, sizeof text);
      if (got <= 0) break;
      number.append(text, (size_t)got);
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display = ":" + number;
  }

  void TearDown() override {
    if (player > 0) WaitExit(player, 1);
    if (xvfb > 0) {
      kill(xvfb, SIGTERM);
      WaitExit(xvfb, 10);
    }
  }

  static std::vector<std::string> BaseEnvironment() {
    std::vector<std::string> environment;
    for (char** e = environ; *e != NULL; e++) {
      std::string entry = *e;
      if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("SONREL_HEADLESS=", 0) == 0 ||
          entry.rfind("SONREL_AUDIO=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
          entry.rfind("HOME=", 0) == 0)
        continue;
      environment.push_back(entry);
    }
    return environment;
  }

  std::string Xdotool(const std::string& arguments) {
    std::string command = "DISPLAY=" + display + " timeout " + std::to_string(kWaitSeconds) +
                          " xdotool " + arguments + " 2>/dev/null";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == NULL) return output;
    char line[256];
    if (fgets(line, sizeof line, pipe) != NULL) output = line;
    pclose(pipe);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    return output;
  }

  std::string WaitWindow(const std::string& title) {
    return Xdotool("search --sync --onlyvisible --name '^" + title + "$'");
  }

  bool WindowGone(const std::string& title) {
    for (int waited = 0; waited < 100; waited++) {
      if (Xdotool("search --onlyvisible --name '^" + title + "$'").empty()) return true;
      SleepMs(100);
    }
    return false;
  }

  void Click(int clientX, int clientY) {
    Xdotool("mousemove --window " + window + " " + std::to_string(clientX) + " " +
            std::to_string(clientY) + " click 1");
  }

  // Types a path into the open dialog that the last click opened.
  void AnswerOpenDialog(const std::string& hostPath) {
    std::string dialog = WaitWindow("Open");
    ASSERT_FALSE(dialog.empty()) << "no open dialog";
    SleepMs(500);  // let the chooser settle before it takes the keyboard
    Xdotool("windowfocus --sync " + dialog);
    Xdotool("key ctrl+l");
    SleepMs(300);
    Xdotool("type --delay 30 '" + hostPath + "'");
    // The chooser's completion can swallow the first Return.
    for (int attempt = 0; attempt < 4; attempt++) {
      SleepMs(300);
      Xdotool("key Return");
      if (WindowGone("Open")) return;
    }
    ADD_FAILURE() << "the open dialog did not take " << hostPath;
  }

  std::string dir;
  std::string display;
  std::string window;
  pid_t xvfb = -1;
  pid_t player = -1;
};

TEST_F(EngineDmEndToEnd, ListPlaysEverySongWithSoundAndTheWindowClosesWithExitCodeZero) {
  // Two songs of one second each: together clearly longer than either.
  std::string a = dir + "/a.mid", b = dir + "/b.mid", list = dir + "/list.snl";
  WriteHostFile(a, MidiBytes(1.0));
  WriteHostFile(b, MidiBytes(1.0));
  WriteHostFile(list, WindowsPath(a) + std::string(1, '\0') + WindowsPath(b) + std::string(1, '\0'));
  std::string wav = dir + "/out.wav";

  mkdir((dir + "/home").c_str(), 0777);
  std::vector<std::string> environment = BaseEnvironment();
  environment.push_back("DISPLAY=" + display);
  environment.push_back("HOME=" + dir + "/home");
  environment.push_back("GDK_BACKEND=x11");
  environment.push_back("GSETTINGS_BACKEND=memory");
  environment.push_back("NO_AT_BRIDGE=1");
  environment.push_back("SONREL_AUDIO=wav:" + wav);
  player = Spawn({SONREL_DM_PROGRAM}, environment, -1);
  ASSERT_GT(player, 0);
  window = WaitWindow("Sonrel DM Ver 1\\.00");
  ASSERT_FALSE(window.empty()) << "the player's window did not appear";

  Click(144, 48);  // LIST OPEN
  AnswerOpenDialog(list);
  Click(32, 16);  // PLAY
  // Off: both songs play once, then all is quiet.
  Loudness sound;
  for (int waited = 0; waited < kWaitSeconds * 10; waited++) {
    SleepMs(100);
    sound = MeasureWav(wav, 22050, 64);
    if (sound.rate > 0 && sound.loud > sound.rate * 3 / 2 && sound.loudInTail == 0) break;
  }
  ASSERT_GT(sound.rate, 0u) << "no sound was rendered";
  // One song alone is loud for about one second, release included.
  EXPECT_GT(sound.loud, (size_t)sound.rate * 3 / 2);
  EXPECT_EQ(sound.loudInTail, 0u);

  std::string command = std::string("'") + X_CLOSE_WINDOW + "' " + display + " " + window;
  ASSERT_EQ(system(command.c_str()), 0);
  int code = WaitExit(player, kWaitSeconds);
  player = -1;
  EXPECT_EQ(code, 0);
}

#endif

}  // namespace
