// Under a private Xvfb with GTK: the main window is placed by the placement
// rule, shows its button face on the black background, and a real pointer
// click on the button reaches the program as WM_COMMAND.
#include <gtk/gtk.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <thread>

#include "common/main_window.h"
#include "platform/linux/plat_ui.h"
#include "tests/platform/linux/user/support.h"
#include "tests/support/child_process.h"
#include "tests/support/display_fixture.h"

namespace {

std::string display;
// Bounds each xdotool run: a guard against a hang, not a measured time.
const int kXdotoolSeconds = 30;

std::string RunWithDisplay(const std::string& command) {
  std::string full = "DISPLAY=" + display + " " + command;
  FILE* pipe = popen(full.c_str(), "r");
  if (!pipe) return std::string();
  std::string output;
  char chunk[256];
  while (fgets(chunk, sizeof chunk, pipe)) output += chunk;
  pclose(pipe);
  return output;
}

// Each test may run in a process of its own: the first one here starts the
// server and opens the display, once per process.
DisplaySettings ProcessDisplaySettings() {
  DisplaySettings settings;
  settings.wholeProcess = true;
  return settings;
}

class DisplayTest : public OnPrivateDisplay<UserTest> {
 protected:
  DisplayTest() : OnPrivateDisplay(ProcessDisplaySettings()) {}

  void SetUp() override {
    OnPrivateDisplay::SetUp();
    if (!DisplayReady()) return;
    display = xvfb.name;
    ASSERT_TRUE(plat_ui::DisplayActive());
  }
};

// On a display the layer's dialogs go to a user, unless a test's answer waits.
TEST_F(DisplayTest, DialogsGoToAUserUnlessATestAnswerWaits) {
  std::string problem = "unset";
  EXPECT_TRUE(plat_ui::StartDisplay(&problem));
  EXPECT_EQ(problem, "");
  for (bool waiting : {false, true}) {
    SCOPED_TRACE(waiting);
    bool userAsked = false, scriptedAsked = false;
    plat_ui::RunDialog([&]() { return userAsked = true; }, [&]() { return waiting; },
                       [&]() { return scriptedAsked = true; });
    EXPECT_EQ(userAsked, !waiting);
    EXPECT_EQ(scriptedAsked, waiting);
  }
}

bool MakeButtons(HWND window, UINT message, WPARAM, LPARAM, LRESULT* result) {
  if (message != WM_CREATE) return false;
  CreateWindowExA(0, "BUTTON", "PLAY", 0x50000000, 0, 0, 64, 32, window, (HMENU)10, nullptr, nullptr);
  CreateWindowExA(0, "LISTBOX", "", 0x50200100, 192, 0, 168, 104, window, (HMENU)0, nullptr, nullptr);
  *result = 0;
  return true;
}

TEST_F(DisplayTest, MainWindowIsPlacedShownAndClickable) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);

  messageHook = MakeButtons;
  WindowPlacement placement = PlaceMainWindow(360, 104);
  HWND window = CreateMainWindow(nullptr, placement.x, placement.y, placement.width, placement.height, "Sonrel",
                                 "Sonrel Ver 2.06", 0x00CA0000, RecordingProc);
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_SHOWDEFAULT);
  UpdateWindow(window);
  ASSERT_NE(plat_ui::DisplayToplevel(window), nullptr);
  testhooks::PumpMessages(1500);

  if (!OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  std::string id = WaitForWindow(display, "Sonrel Ver 2\\.06", kXdotoolSeconds);
  ASSERT_FALSE(id.empty());
  // No window manager: the window sits where the program placed its frame.
  std::vector<std::string> lines;
  RunXdotoolLines(display, "getwindowgeometry --shell " + id, kXdotoolSeconds, &lines);
  std::string geometry;
  for (const std::string& line : lines) geometry += line + "\n";
  EXPECT_NE(geometry.find("X=" + std::to_string(placement.x) + "\n"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("Y=" + std::to_string(placement.y) + "\n"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("WIDTH=360\n"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("HEIGHT=104\n"), std::string::npos) << geometry;

  // A real click on PLAY, at (32, 16) of the client area.
  received.clear();
  RunXdotool(display,
             "mousemove --sync " + std::to_string(placement.x + 32) + " " + std::to_string(placement.y + 16) + " click 1",
             kXdotoolSeconds);
  EXPECT_TRUE(testhooks::PumpUntil([&]() { return CountOf(WM_COMMAND, window) > 0; }, 10000));
  bool play = false;
  for (const Received& r : received)
    if (r.message == WM_COMMAND && LOWORD(r.wParam) == 10) play = true;
  EXPECT_TRUE(play);

  // The list box takes a real click, a key and the wheel.
  HWND list = testhooks::ListControls(window).at(1).window;
  for (int i = 0; i < 30; ++i) SendMessageA(list, LB_ADDSTRING, 0, (LPARAM) "song.mid");
  testhooks::PumpMessages(200);
  std::string listX = std::to_string(placement.x + 192 + 40);
  RunXdotool(display, "mousemove --sync " + listX + " " + std::to_string(placement.y + 16 + 8) + " click 1",
             kXdotoolSeconds);
  EXPECT_TRUE(testhooks::PumpUntil([&]() { return SendMessageA(list, LB_GETCURSEL, 0, 0) == 1; }, 10000));
  PressKeys(display, "Down", kXdotoolSeconds);
  EXPECT_TRUE(testhooks::PumpUntil([&]() { return SendMessageA(list, LB_GETCURSEL, 0, 0) == 2; }, 10000));
  EXPECT_EQ(SendMessageA(list, LB_GETCARETINDEX, 0, 0), 2);
  RunXdotool(display, "click 5", kXdotoolSeconds);
  EXPECT_TRUE(testhooks::PumpUntil([&]() { return SendMessageA(list, LB_GETTOPINDEX, 0, 0) == 3; }, 10000));
  SendMessageA(list, LB_RESETCONTENT, 0, 0);

  // The screen shows the button face and the black background.
  testhooks::PumpMessages(500);
  if (!OnPath("import")) GTEST_SKIP() << "ImageMagick is not installed";
  const char* data = getenv("SONREL_TEST_DATA");
  std::string dir = data ? data : "/tmp";
  ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
  std::string shot = dir + "/display_root.png";
  RunWithDisplay("import -window root '" + shot + "'");
  cairo_surface_t* image = cairo_image_surface_create_from_png(shot.c_str());
  ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
  cairo_surface_flush(image);
  auto pixel = [&](int x, int y) {
    const uint8_t* row = cairo_image_surface_get_data(image) + (size_t)y * cairo_image_surface_get_stride(image);
    return ((const uint32_t*)row)[x] & 0x00FFFFFF;
  };
  EXPECT_EQ(pixel(placement.x + 8, placement.y + 8), 0x00F0F0F0u) << "button face";
  EXPECT_EQ(pixel(placement.x + 100, placement.y + 20), 0x00000000u) << "black background";
  EXPECT_EQ(pixel(placement.x + 300, placement.y + 8), 0x00FFFFFFu) << "empty list box";
  cairo_surface_destroy(image);
  remove(shot.c_str());

  // The close button asks through SC_CLOSE; WM_CLOSE's default destroys.
  received.clear();
  gtk_window_close(GTK_WINDOW(plat_ui::DisplayToplevel(window)));
  EXPECT_TRUE(testhooks::PumpUntil([&]() { return !IsWindow(window); }, 10000));
  EXPECT_EQ(CountOf(WM_CLOSE, window), 1);
  bool closeCommand = false;
  for (const Received& r : received)
    if (r.message == WM_SYSCOMMAND && (r.wParam & 0xFFF0) == SC_CLOSE) closeCommand = true;
  EXPECT_TRUE(closeCommand);
}

}  // namespace

namespace {

const UINT WM_PING = WM_USER + 1;
bool boxAnswered;

// Answers the box as a user would press OK, once the owner has had the
// message posted while the box is up.
gboolean AnswerBox(gpointer) {
  if (CountOf(WM_PING) == 0) return G_SOURCE_CONTINUE;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    if (!GTK_IS_MESSAGE_DIALOG(item->data) || !gtk_widget_get_visible(GTK_WIDGET(item->data))) continue;
    GtkWindow* box = GTK_WINDOW(item->data);
    gchar* text = nullptr;
    g_object_get(box, "text", &text, NULL);
    // The CP932 text is shown converted: "file access error" in katakana.
    EXPECT_STREQ(text, "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x82\xA2\xE3\x82\xAF\xE3\x82\xBB"
                       "\xE3\x82\xB9\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC");
    g_free(text);
    EXPECT_STREQ(gtk_window_get_title(box), "File error");
    gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    boxAnswered = true;
  }
  g_list_free(windows);
  return boxAnswered ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

TEST_F(DisplayTest, MessageBoxIsAModalGtkDialog) {
  HWND owner = MakeTopLevel(200, 100);
  ShowWindow(owner, SW_SHOWDEFAULT);
  UpdateWindow(owner);
  boxAnswered = false;
  guint timer = g_timeout_add(20, AnswerBox, nullptr);
  std::thread poster([owner]() { PostMessageA(owner, WM_PING, 0, 0); });
  const char* text = "\x83\x74\x83\x40\x83\x43\x83\x8B\x83\x41\x83\x4E\x83\x5A\x83\x58\x83\x47\x83\x89\x81\x5B";
  int answer = MessageBoxA(owner, text, "File error", MB_OK | MB_ICONERROR);
  poster.join();
  if (!boxAnswered) g_source_remove(timer);
  EXPECT_TRUE(boxAnswered);
  EXPECT_EQ(answer, IDOK);
  EXPECT_EQ(CountOf(WM_PING, owner), 1);
  ASSERT_EQ(testhooks::MessageBoxesShown().size(), 1u);
  EXPECT_EQ(testhooks::MessageBoxesShown()[0].text, text);
  DestroyWindow(owner);
}

}  // namespace
