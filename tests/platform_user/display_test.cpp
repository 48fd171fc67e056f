// Under a private Xvfb with GTK: the main window is placed by the placement
// rule, shows its button face on the black background, and a real pointer
// click on the button reaches the program as WM_COMMAND.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/main_window.h"
#include "platform/linux/plat_ui.h"
#include "tests/platform_user/support.h"

namespace {

// Runs the main window against a private X server and checks it from outside the program. The one
// test starts Xvfb, points DISPLAY at it before asking for an active display, and creates the
// window with two child controls made in a WM_CREATE hook. It then uses xdotool to read the
// geometry and click, and reads pixels from a shot of the root window. StartXvfb fills the shared
// pid and display name, RunWithDisplay needs that name, and the suite teardown needs the pid. A
// missing tool skips the rest of the test.
pid_t xvfb = 0;
std::string display;

bool Installed(const char* tool) {
  std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return system(command.c_str()) == 0;
}

// Starts Xvfb on a display number it picks itself and reports through a pipe.
bool StartXvfb() {
  // Xvfb inherits the write end across exec and writes its display number and a newline there, so
  // the descriptor must not be close-on-exec.
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  xvfb = fork();
  if (xvfb == 0) {
    close(pipeFds[0]);
    char fd[16];
    snprintf(fd, sizeof fd, "%d", pipeFds[1]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    execlp("Xvfb", "Xvfb", "-displayfd", fd, "-screen", "0", "1280x1024x24", "-nolisten", "tcp", (char*)nullptr);
    // Reached only when exec fails. It leaves without running the parent's exit handlers, and the
    // closed pipe makes StartXvfb return false.
    _exit(127);
  }
  // The parent must drop its own write end, or the read below would never see end of file if Xvfb
  // died early.
  close(pipeFds[1]);
  char buffer[32] = {0};
  ssize_t length = 0;
  for (;;) {
    // The number may arrive in pieces, so reading goes on to the newline. One byte stays unused to
    // keep the buffer zero-terminated for atoi: "99\n" gives ":99".
    ssize_t n = read(pipeFds[0], buffer + length, sizeof buffer - 1 - (size_t)length);
    if (n <= 0) break;
    length += n;
    if (memchr(buffer, '\n', (size_t)length)) break;
  }
  close(pipeFds[0]);
  if (length <= 0) return false;
  display = std::string(":") + std::to_string(atoi(buffer));
  return true;
}

std::string RunWithDisplay(const std::string& command) {
  // The assignment reaches only the first command of a pipeline, which is enough for "xdotool ...
  // | head -1".
  std::string full = "DISPLAY=" + display + " " + command;
  FILE* pipe = popen(full.c_str(), "r");
  if (!pipe) return std::string();
  std::string output;
  char chunk[256];
  while (fgets(chunk, sizeof chunk, pipe)) output += chunk;
  pclose(pipe);
  return output;
}

class DisplayTest : public UserTest {
 protected:
  static void TearDownTestSuite() {
    // The test also passes here after a skip or a failed fork. kill with 0 would signal the whole
    // process group, and with -1 every process it may reach.
    if (xvfb > 0) {
      kill(xvfb, SIGTERM);
      waitpid(xvfb, nullptr, 0);
      xvfb = 0;
    }
  }
};

bool MakeButtons(HWND window, UINT message, WPARAM, LPARAM, LRESULT* result) {
  if (message != WM_CREATE) return false;
  // The button covers (0, 0) to (63, 31), so the later click at (32, 16) hits its middle and
  // reports id 10. The list box starts at x 192, which leaves bare background between them.
  CreateWindowExA(0, "BUTTON", "PLAY", 0x50000000, 0, 0, 64, 32, window, (HMENU)10, nullptr, nullptr);
  CreateWindowExA(0, "LISTBOX", "", 0x50200100, 192, 0, 168, 104, window, (HMENU)0, nullptr, nullptr);
  *result = 0;
  return true;
}

TEST_F(DisplayTest, MainWindowIsPlacedShownAndClickable) {
  if (!Installed("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  ASSERT_TRUE(StartXvfb());
  setenv("DISPLAY", display.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  ASSERT_TRUE(plat_ui::DisplayActive());
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);

  messageHook = MakeButtons;
  WindowPlacement placement = PlaceMainWindow(360, 104);
  HWND window = CreateMainWindow(nullptr, placement.x, placement.y, placement.width, placement.height, "Sonrel",
                                 "Sonrel Ver 2.06", 0x00CA0000);
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_SHOWDEFAULT);
  UpdateWindow(window);
  ASSERT_NE(plat_ui::DisplayToplevel(window), nullptr);
  testhooks::PumpMessages(1500);

  if (!Installed("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  std::string id = RunWithDisplay("xdotool search --sync --name 'Sonrel Ver 2.06' | head -1");
  ASSERT_FALSE(id.empty());
  id.erase(id.find_last_not_of(" \n") + 1);
  // No window manager: the window sits where the program placed its frame.
  std::string geometry = RunWithDisplay("xdotool getwindowgeometry --shell " + id);
  EXPECT_NE(geometry.find("X=" + std::to_string(placement.x) + "\n"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("Y=" + std::to_string(placement.y) + "\n"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("WIDTH=360\n"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("HEIGHT=104\n"), std::string::npos) << geometry;

  // A real click on PLAY, at (32, 16) of the client area.
  received.clear();
  RunWithDisplay("xdotool mousemove --sync " + std::to_string(placement.x + 32) + " " + std::to_string(placement.y + 16) +
      " click 1");
  EXPECT_TRUE(testhooks::PumpUntil([&]() { return CountOf(WM_COMMAND, window) > 0; }, 10000));
  bool play = false;
  for (const Received& r : received)
    if (r.message == WM_COMMAND && LOWORD(r.wParam) == 10) play = true;
  EXPECT_TRUE(play);

  // The screen shows the button face and the black background.
  testhooks::PumpMessages(500);
  if (!Installed("import")) GTEST_SKIP() << "ImageMagick is not installed";
  const char* data = getenv("SONREL_TEST_DATA");
  std::string dir = data ? data : "/tmp";
  ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
  std::string shot = dir + "/display_root.png";
  RunWithDisplay("import -window root '" + shot + "'");
  cairo_surface_t* image = cairo_image_surface_create_from_png(shot.c_str());
  ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
  cairo_surface_flush(image);
  // The stride is in bytes, so the row is found before the cast to 32-bit pixels. The mask drops
  // the top byte, which holds no colour.
  auto pixel = [&](int x, int y) {
    const uint8_t* row = cairo_image_surface_get_data(image) + (size_t)y * cairo_image_surface_get_stride(image);
    return ((const uint32_t*)row)[x] & 0x00FFFFFF;
  };
  EXPECT_EQ(pixel(placement.x + 8, placement.y + 8), 0x00F0F0F0u) << "button face";
  EXPECT_EQ(pixel(placement.x + 100, placement.y + 20), 0x00000000u) << "black background";
  EXPECT_EQ(pixel(placement.x + 300, placement.y + 8), 0x00FFFFFFu) << "empty list box";
  cairo_surface_destroy(image);
  remove(shot.c_str());
  DestroyWindow(window);
}

}  // namespace
