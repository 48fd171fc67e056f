// sonrel_dm end to end: the built program on a private Xvfb display with
// the real GTK file dialog, a list opened and played with its sound
// rendered into a WAV file, then closed as a window manager closes it.
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/engine_dm/dm_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/display_fixture.h"
#include "tests/support/private_display.h"
#include "tests/support/x_close.h"

namespace {

#if defined(SONREL_DM_PROGRAM) && defined(SONREL_TEST_SUPPORT_X11)

const int kWaitSeconds = 30;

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

DisplaySettings EngineDmDisplaySettings() {
  DisplaySettings settings;
  settings.tools = {"xdotool"};
  settings.waitSeconds = kWaitSeconds;
  return settings;
}

class EngineDmEndToEnd : public OnPrivateDisplay<> {
 protected:
  EngineDmEndToEnd() : OnPrivateDisplay(EngineDmDisplaySettings()) {}

  void SetUp() override {
#if defined(__SANITIZE_THREAD__)
    // The display side's system libraries (GIO, GTK) are not built with the
    // thread sanitizer; their own threads would be reported, not ours.
    GTEST_SKIP() << "not under ThreadSanitizer";
#endif
    OnPrivateDisplay::SetUp();
    if (!DisplayReady()) return;
    dir = MakeScratchDir("engine-dm");
  }

  void TearDown() override {
    if (player > 0) WaitExit(player, 1);
    OnPrivateDisplay::TearDown();
  }

  static std::vector<std::string> BaseEnvironment() {
    return EnvironmentWithout(
        {"DISPLAY=", "SONREL_HEADLESS=", "SONREL_AUDIO=", "WAYLAND_DISPLAY=", "HOME="});
  }

  std::string Xdotool(const std::string& arguments) { return RunXdotool(xvfb.name, arguments, kWaitSeconds); }

  std::string WaitWindow(const std::string& title) { return WaitForWindow(xvfb.name, title, kWaitSeconds); }

  void Click(int clientX, int clientY) {
    Xdotool("mousemove --window " + window + " " + std::to_string(clientX) + " " +
            std::to_string(clientY) + " click 1");
  }

  // Types a path into the open dialog that the last click opened.
  void AnswerOpenDialog(const std::string& hostPath) {
    std::string dialog = WaitWindow("Open");
    ASSERT_FALSE(dialog.empty()) << "no open dialog";
    if (AnswerFileChooser(xvfb.name, dialog, "Open", hostPath, true, kWaitSeconds)) return;
    ADD_FAILURE() << "the open dialog did not take " << hostPath;
  }

  std::string dir;
  std::string window;
  pid_t player = -1;
};

TEST_F(EngineDmEndToEnd, ListPlaysEverySongWithSoundAndTheWindowClosesWithExitCodeZero) {
  // Two songs of one second each: together clearly longer than either.
  std::string a = dir + "/a.mid", b = dir + "/b.mid", list = dir + "/list.snl";
  WriteHostFile(a, FixtureMidi(1.0));
  WriteHostFile(b, FixtureMidi(1.0));
  WriteHostFile(list, WindowsPath(a) + std::string(1, '\0') + WindowsPath(b) + std::string(1, '\0'));
  std::string wav = dir + "/out.wav";

  mkdir((dir + "/home").c_str(), 0777);
  std::vector<std::string> environment = BaseEnvironment();
  environment.push_back("DISPLAY=" + xvfb.name);
  environment.push_back("HOME=" + dir + "/home");
  environment.push_back("GDK_BACKEND=x11");
  environment.push_back("GSETTINGS_BACKEND=memory");
  environment.push_back("NO_AT_BRIDGE=1");
  environment.push_back("SONREL_AUDIO=wav:" + wav);
  player = SpawnChild({SONREL_DM_PROGRAM}, environment, -1, true);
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

  ASSERT_TRUE(AskWindowToClose(xvfb.name.c_str(), strtoul(window.c_str(), NULL, 10)));
  int code = WaitExit(player, kWaitSeconds);
  player = -1;
  EXPECT_EQ(code, 0);
}

#endif

}  // namespace
