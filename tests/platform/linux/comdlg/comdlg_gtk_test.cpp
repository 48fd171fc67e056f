// The real GTK file chooser under a private Xvfb, driven through the support
// library's xdotool driver as a user would: Ctrl+L, a typed path, Return.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <locale.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/linux/plat_text.h"
#include "platform/linux/plat_ui.h"
#include "platform/testhooks.h"
#include "platform/win32.h"
#include "tests/support/child_process.h"
#include "tests/support/display_fixture.h"
#include "tests/support/scratch_files.h"

namespace {

// GTK keeps its recent files in one file under the user's data folder, which
// every chooser of every test process beside this one rewrites: each case
// process gets a data folder of its own, set before GLib first reads it.
const bool g_privateDataFolder = [] {
  const char* base = getenv("SONREL_TEST_DATA");
  std::string folder = std::string(base && *base ? base : "/tmp") + "/xdg-data-XXXXXX";
  mkdir(base && *base ? base : "/tmp", 0700);
  if (mkdtemp(&folder[0]) == nullptr) return false;
  setenv("XDG_DATA_HOME", folder.c_str(), 1);
  return true;
}();

LRESULT CALLBACK OwnerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// One server for the whole process: GTK opens its display once and keeps it.
DisplaySettings ChooserDisplaySettings() {
  DisplaySettings settings;
  // The chooser can open larger than a 1024 x 768 screen, with its buttons
  // and location bar off the edge; the keystrokes need it all on screen.
  settings.screen = "1600x1200x24";
  settings.tools = {"xdotool"};
  settings.wholeProcess = true;
  // The chooser's settings stay in this process.
  settings.processEnvironment = {"GDK_BACKEND=x11", "GSETTINGS_BACKEND=memory", "SONREL_HEADLESS"};
  return settings;
}

const std::string& DisplayName() { return display_fixture::ProcessDisplay().name; }

// Bounds each xdotool run: a guard against a hang, not a measured time.
const int kStepSeconds = 60;

// The user's steps, through the support library's xdotool driver.
std::string KeysToWindow(const std::string& title) {
  return FocusWindowTitled(DisplayName(), title, kStepSeconds);
}
bool Keys(const std::string& keys) { return PressKeys(DisplayName(), keys, kStepSeconds); }
bool Type(const std::string& text) { return TypeText(DisplayName(), text, kStepSeconds); }
bool Shown(const std::string& title) { return WindowShown(DisplayName(), title, kStepSeconds); }

// Presses Return until `done` holds: the chooser's completion can take the
// first Return for itself. Each Return gets up to 3 s to take effect before
// the next, so that on a slow machine a second Return cannot land on the box
// the first one opened.
bool ReturnUntil(const std::function<bool()>& done) {
  return PressUntil(DisplayName(), "Return", done, 5, 3000, kStepSeconds);
}
bool ReturnUntilGone(const std::string& title) {
  return ReturnUntil([title] { return !Shown(title); });
}

// Answers a question box with its Yes mnemonic until it is gone: on a loaded
// machine the first keystroke can reach the box before it takes keys.
bool YesUntilGone(const std::string& title) {
  return PressUntil(DisplayName(), "alt+y", [title] { return !Shown(title); }, 8, 500, kStepSeconds);
}

// The steps after the chooser `chooser` (titled `title`) took a name it
// refuses: Return until the refusal shows over it (a second window of that
// title), dismiss it, then the same chooser takes `usable` (typed into the
// location entry first when `location`). With no window manager the new box
// gets the keyboard only when told.
bool RefusedThenChosen(const std::string& chooser, const std::string& title, const std::string& usable,
                       bool location) {
  const std::string& display = DisplayName();
  if (!ReturnUntil([&] { return FindWindows(display, title, kStepSeconds).size() >= 2; })) return false;
  std::string box = WaitForWindowOver(display, title, chooser, 10);
  if (box.empty() || !FocusWindow(display, box, kStepSeconds)) return false;
  SleepMs(500);
  if (!Keys("Return")) return false;
  SleepMs(1000);
  return FocusWindow(display, chooser, kStepSeconds) && (!location || Keys("ctrl+l")) && Keys("ctrl+a") &&
         Type(usable) && ReturnUntilGone(title);
}

// The filters and flags of MIDI OPEN and of the editor's save.
const char kMidiFilter[] = "MIDI\0*.mid;*.midi;*.rmi\0All File\0*.*\0";
const char kListFilter[] = "Sonrel_List(*.snl)\0*.snl\0All File\0*.*\0";
const DWORD kOpenFlags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
const DWORD kSaveFlags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;

class ComdlgGtkTest : public OnPrivateDisplay<> {
 protected:
  ComdlgGtkTest() : OnPrivateDisplay(ChooserDisplaySettings()) {}

  void SetUp() override {
    OnPrivateDisplay::SetUp();
    if (!DisplayReady()) return;
    unsetenv("SONREL_DIALOG_ANSWERS");
    testhooks::ResetAll();

    scratch = MakeScratchDir("comdlg-gtk");
    ASSERT_FALSE(scratch.empty());

    WNDCLASSA windowClass;
    memset(&windowClass, 0, sizeof windowClass);
    windowClass.lpfnWndProc = OwnerProcedure;
    windowClass.lpszClassName = "ComdlgGtkOwner";
    RegisterClassA(&windowClass);
    owner = CreateWindowExA(0, "ComdlgGtkOwner", "owner", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 10, 10, 300,
                            120, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, owner);
    ShowWindow(owner, SW_SHOW);
    ASSERT_TRUE(plat_ui::DisplayActive());
  }
  void TearDown() override {
    if (owner != nullptr) DestroyWindow(owner);
    OnPrivateDisplay::TearDown();
  }

  // The dialog's structure as the programs fill it, owned by the owner
  // window; a test adds the title buffer or default extension it needs.
  OPENFILENAMEA Ofn(char* file, DWORD fileSize, const char* filter, DWORD flags) {
    OPENFILENAMEA ofn;
    memset(&ofn, 0, sizeof ofn);
    ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = fileSize;
    ofn.Flags = flags;
    return ofn;
  }

  // Runs the user's keystrokes beside the dialog. If the dialog cannot be
  // driven, the process ends rather than wait forever for an answer.
  void Drive(const std::function<bool()>& steps) {
    driver = std::thread([this, steps] {
      bool succeeded = steps();
      stepsSucceeded = succeeded;
      if (!succeeded) fprintf(stderr, "the xdotool steps failed\n");
      for (int i = 0; i < 600 && !returned; ++i) usleep(100000);
      if (!returned) {
        fprintf(stderr, "the dialog did not return after the keystrokes\n");
        _exit(1);
      }
    });
  }
  void Finish() {
    returned = true;
    driver.join();
  }

  std::string scratch;
  HWND owner = nullptr;
  std::thread driver;
  std::atomic<bool> returned{false};
  std::atomic<bool> stepsSucceeded{false};
};

TEST_F(ComdlgGtkTest, TypedLocationComesBackInTheFileBuffer) {
  std::string host = scratch + "/song.mid";
  std::ofstream(host) << "MThd";
  std::string windowsPath;
  ASSERT_TRUE(plat_text::HostPathToWindows(host, &windowsPath));

  Drive([host] { return !KeysToWindow("Open").empty() && Keys("ctrl+l") && Type(host) && ReturnUntilGone("Open"); });
  char file[256] = "";
  char title[64] = "";
  OPENFILENAMEA ofn = Ofn(file, sizeof file, kMidiFilter, kOpenFlags);
  ofn.lpstrFileTitle = title;
  ofn.nMaxFileTitle = sizeof title;
  BOOL result = GetOpenFileNameA(&ofn);
  Finish();
  ASSERT_TRUE(result);
  EXPECT_EQ(windowsPath, std::string(file));
  EXPECT_EQ('\0', file[windowsPath.size() + 1]);
  EXPECT_EQ(windowsPath.size() - strlen("song.mid"), ofn.nFileOffset);
  EXPECT_EQ("song.mid", std::string(title));
  ASSERT_EQ(1u, testhooks::DialogsShown().size());
}

TEST_F(ComdlgGtkTest, LongNameIsCutToTheTitleBufferAndThePathComesBackWhole) {
  // 100 bytes of name in a short folder: the path fits MIDI OPEN's 256-byte
  // file buffer, the name does not fit its 64-byte title buffer.
  std::string folder = MakeShortScratchDir("gtk");
  ASSERT_FALSE(folder.empty());
  std::string name = "Hoshi no Kanata - Orchestral Version (Full Length Arrangement) - Live Recording, Second Take_002.mid";
  ASSERT_EQ(100u, name.size());
  std::string host = folder + "/" + name;
  std::ofstream(host) << "MThd";
  std::string windowsPath;
  ASSERT_TRUE(plat_text::HostPathToWindows(host, &windowsPath));

  Drive([host] { return !KeysToWindow("Open").empty() && Keys("ctrl+l") && Type(host) && ReturnUntilGone("Open"); });
  char file[256];
  char title[64 + 16];
  memset(file, 0, sizeof file);
  memset(title, 0x7F, sizeof title);  // a guard band past the 64 bytes given
  title[0] = '\0';
  OPENFILENAMEA ofn = Ofn(file, sizeof file, kMidiFilter, kOpenFlags);
  ofn.lpstrFileTitle = title;
  ofn.nMaxFileTitle = 64;
  BOOL result = GetOpenFileNameA(&ofn);
  DWORD error = CommDlgExtendedError();
  Finish();
  ASSERT_TRUE(result) << "error " << error;
  EXPECT_EQ(windowsPath, std::string(file));
  EXPECT_EQ(windowsPath.size() - name.size(), ofn.nFileOffset);
  EXPECT_EQ(name.substr(0, 63), std::string(title));
  for (size_t i = 64; i < sizeof title; ++i) EXPECT_EQ('\x7F', title[i]) << i;
  RemoveScratchTree(folder);
}

TEST_F(ComdlgGtkTest, SaveAsksBeforeReplacingTheNameTheDefaultExtensionMakes) {
  std::string existing = scratch + "/out.snl";
  std::ofstream(existing) << "old";
  std::string windowsPath;
  ASSERT_TRUE(plat_text::HostPathToWindows(existing, &windowsPath));

  std::string typed = scratch + "/out";
  Drive([typed] {
    return !KeysToWindow("Save As").empty() && Keys("ctrl+a") && Type(typed) &&
           ReturnUntil([] { return Shown("Confirm Save As"); }) && !KeysToWindow("Confirm Save As").empty() &&
           YesUntilGone("Confirm Save As");
  });
  char file[512] = "";
  OPENFILENAMEA ofn = Ofn(file, sizeof file, kListFilter, kSaveFlags);
  ofn.lpstrDefExt = "snl";
  BOOL result = GetSaveFileNameA(&ofn);
  Finish();
  EXPECT_TRUE(stepsSucceeded) << "the question was not asked";
  ASSERT_TRUE(result);
  EXPECT_EQ(windowsPath, std::string(file));
}

// GTK keeps what was typed in the recent files; the file saved is the one
// the default extension names, and that is what the recent files hold.
TEST_F(ComdlgGtkTest, TheRecentFilesHoldTheNameSavedWithItsDefaultExtension) {
  std::string typed = scratch + "/mylist";
  std::string saved = typed + ".snl";
  Drive([typed] { return !KeysToWindow("Save As").empty() && Keys("ctrl+a") && Type(typed) && ReturnUntilGone("Save As"); });
  char file[512] = "";
  OPENFILENAMEA ofn = Ofn(file, sizeof file, kListFilter, kSaveFlags);
  ofn.lpstrDefExt = "snl";
  BOOL result = GetSaveFileNameA(&ofn);
  Finish();
  ASSERT_TRUE(result);
  std::string windowsPath;
  ASSERT_TRUE(plat_text::HostPathToWindows(saved, &windowsPath));
  EXPECT_EQ(windowsPath, std::string(file));
  // GTK adds its entries once it has looked the file up, on the main loop.
  for (int i = 0; i < 50; i++) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    usleep(10000);
  }
  GtkRecentManager* recent = gtk_recent_manager_get_default();
  gchar* typedUri = g_filename_to_uri(typed.c_str(), nullptr, nullptr);
  gchar* savedUri = g_filename_to_uri(saved.c_str(), nullptr, nullptr);
  EXPECT_TRUE(gtk_recent_manager_has_item(recent, savedUri)) << savedUri;
  EXPECT_FALSE(gtk_recent_manager_has_item(recent, typedUri)) << typedUri;
  gtk_recent_manager_remove_item(recent, savedUri, nullptr);
  g_free(typedUri);
  g_free(savedUri);
}

TEST_F(ComdlgGtkTest, NameOutsideTheCodePageIsRefusedOrGivenItsAlias) {
  // U+00FC (u with diaeresis) has no code page 932 form: a file of that name
  // comes back as its alias, but a name still to be made has no form the
  // program could use, and the same chooser stays open for another. A German
  // keyboard types it with one key, with no keymap change for xdotool to
  // race against.
  std::string refused = scratch + "/\xC3\xBC.snl";
  std::string existing = scratch + "/\xC3\xBC.mid";
  std::ofstream(existing) << "MThd";
  std::string windowsPath;
  ASSERT_TRUE(plat_text::HostPathToWindows(existing, &windowsPath));
  ASSERT_EQ("\\U~6699.MID", windowsPath.substr(windowsPath.size() - 11));
  // After Return the refusal shows over the chooser (two windows titled
  // "Save As"); once it is dismissed the same chooser takes another name.
  // With no window manager the new box gets the keyboard only when told.
  Drive([refused, existing] {
    if (!SetKeyboardLayout(DisplayName(), "de")) return false;
    std::string chooser = KeysToWindow("Save As");
    return !chooser.empty() && Keys("ctrl+a") && Type(refused) &&
           RefusedThenChosen(chooser, "Save As", existing, false);
  });
  char file[256] = "";
  OPENFILENAMEA ofn = Ofn(file, sizeof file, "All File\0*.*\0", OFN_HIDEREADONLY);
  BOOL result = GetSaveFileNameA(&ofn);
  Finish();
  EXPECT_TRUE(stepsSucceeded) << "the refusal was not shown over the chooser, or the alias not taken";
  ASSERT_TRUE(result);
  EXPECT_EQ(windowsPath, std::string(file));
}

// A folder holding a FIFO and a link to a device: the chooser lists them,
// starts with the FIFO selected, refuses it when it is taken, and stays
// open for a file. Nothing waits on the FIFO (the driver's watchdog ends
// the process if the dialog never returns).
TEST_F(ComdlgGtkTest, NameThatIsNoFileIsRefusedAndTheDialogStaysOpen) {
  std::string fifo = scratch + "/pipe.mid";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
  ASSERT_EQ(0, symlink("/dev/zero", (scratch + "/zero.mid").c_str()));
  std::string usable = scratch + "/usable.mid";
  std::ofstream(usable) << "MThd";
  std::string fifoWindows, windowsPath;
  ASSERT_TRUE(plat_text::HostPathToWindows(fifo, &fifoWindows));
  ASSERT_TRUE(plat_text::HostPathToWindows(usable, &windowsPath));
  Drive([fifo, usable] {
    std::string chooser = KeysToWindow("Open");
    return !chooser.empty() && Keys("ctrl+l") && Keys("ctrl+a") && Type(fifo) &&
           RefusedThenChosen(chooser, "Open", usable, true);
  });
  char file[256] = "";
  lstrcpyA(file, fifoWindows.c_str());
  OPENFILENAMEA ofn = Ofn(file, sizeof file, kMidiFilter, kOpenFlags);
  BOOL result = GetOpenFileNameA(&ofn);
  Finish();
  EXPECT_TRUE(stepsSucceeded) << "the refusal was not shown over the open chooser";
  ASSERT_TRUE(result);
  EXPECT_EQ(windowsPath, std::string(file));
  struct stat info;
  ASSERT_EQ(0, lstat(fifo.c_str(), &info));
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(ComdlgGtkTest, QueuedAnswerIsTakenWithoutShowingTheChooser) {
  std::string host = scratch + "/queued.mid";
  std::ofstream(host) << "MThd";
  std::string windowsPath;
  ASSERT_TRUE(plat_text::HostPathToWindows(host, &windowsPath));
  testhooks::QueueDialogFile(windowsPath);
  bool chooserSeen = false;
  testhooks::SetModalInterlude([&] { chooserSeen = Shown("Open"); });
  char file[256] = "";
  OPENFILENAMEA ofn = Ofn(file, sizeof file, "MIDI\0*.mid;*.midi;*.rmi\0\0", kOpenFlags);
  Drive([] { return true; });  // nobody types: a chooser shown here would never return
  BOOL result = GetOpenFileNameA(&ofn);
  Finish();
  ASSERT_TRUE(result);
  EXPECT_EQ(windowsPath, std::string(file));
  EXPECT_FALSE(chooserSeen);
}

// Under Japanese the chooser's title and buttons are GTK's own words, as its
// sidebar is; a title the program gives stays the program's.
TEST_F(ComdlgGtkTest, UnderJapaneseTheTitleAndButtonsAreGtksOwnWords) {
  std::string before = setlocale(LC_ALL, nullptr);
  ASSERT_NE(nullptr, setlocale(LC_ALL, "ja_JP.UTF-8"))
      << "the ja_JP.UTF-8 locale is not generated (scripts/install-deps.sh makes it)";
  struct Case {
    bool save;
    const char* programTitle;
    const char* title;
    const char* accept;
  };
  const Case cases[] = {
      {false, nullptr, "\u958b\u304f", "\u958b\u304f(_O)"},
      {true, nullptr, "\u540d\u524d\u3092\u4ed8\u3051\u3066\u4fdd\u5b58", "\u4fdd\u5b58(_S)"},
      {false, "Sonrel List", "Sonrel List", "\u958b\u304f(_O)"},
  };
  for (const Case& c : cases) {
    std::string title, accept, cancel;
    testhooks::SetModalInterlude([&] {
      GList* windows = gtk_window_list_toplevels();
      for (GList* item = windows; item != nullptr; item = item->next) {
        GtkWidget* widget = GTK_WIDGET(item->data);
        if (!GTK_IS_FILE_CHOOSER_DIALOG(widget) || !gtk_widget_get_visible(widget)) continue;
        GtkDialog* dialog = GTK_DIALOG(widget);
        title = gtk_window_get_title(GTK_WINDOW(widget));
        accept = gtk_button_get_label(GTK_BUTTON(gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_ACCEPT)));
        cancel = gtk_button_get_label(GTK_BUTTON(gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_CANCEL)));
        gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
      }
      g_list_free(windows);
    });
    char file[256] = "";
    OPENFILENAMEA ofn = Ofn(file, sizeof file, c.save ? kListFilter : kMidiFilter, c.save ? kSaveFlags : kOpenFlags);
    ofn.lpstrTitle = c.programTitle;
    Drive([] { return true; });  // the interlude answers
    BOOL result = c.save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
    Finish();
    returned = false;
    EXPECT_FALSE(result);
    EXPECT_EQ(c.title, title);
    EXPECT_EQ(c.accept, accept);
    EXPECT_EQ("\u30ad\u30e3\u30f3\u30bb\u30eb(_C)", cancel);
  }
  setlocale(LC_ALL, before.c_str());
}

}  // namespace
