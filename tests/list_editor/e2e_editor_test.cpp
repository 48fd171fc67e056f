// End to end: the built sonrel_list under a virtual display of its own, its
// real GTK file dialogs driven with xdotool as a user would drive them. A
// list is made from two folders, saved, reopened, edited and saved again,
// and the editor is closed with its CLOSE button.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/display_fixture.h"
#include "tests/support/private_display.h"
#include "tests/support/scratch_files.h"

namespace {

const int kWaitSeconds = 60;  // a generous bound against a hung run, not a speed check

// The file's bytes, or "<missing>" when it cannot be read.
std::string BytesOf(const std::string& path) {
  std::string bytes;
  return ReadHostFile(path, &bytes) ? bytes : "<missing>";
}

// The file's bytes once they are `expected`, or what it holds when the wait
// ends: the dialog goes away before the editor has written the file.
std::string WaitForBytes(const std::string& path, const std::string& expected, int seconds) {
  std::string bytes;
  for (int waited = 0; waited < seconds * 10; waited++) {
    bytes = BytesOf(path);
    if (bytes == expected) break;
    SleepMs(100);
  }
  return bytes;
}

// A format 0 file of one short note.
std::string MidiBytes() {
  std::string track("\x00\xFF\x51\x03\x07\xA1\x20\x00\x90\x3C\x40\x83\x60\x80\x3C\x00\x00\xFF\x2F\x00", 20);
  std::string file("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xE0MTrk\x00\x00\x00", 21);
  file.push_back((char)track.size());
  return file + track;
}

// Z:\ and the host path with backslashes: how the programs see a file here.
std::string WindowsForm(const std::string& hostPath) {
  std::string windows = "Z:";
  for (char c : hostPath) windows.push_back(c == '/' ? '\\' : c);
  return windows;
}

DisplaySettings EditorDisplaySettings() {
  DisplaySettings settings;
  settings.screen = "1600x1200x24";
  settings.tools = {"xdotool"};
  settings.waitSeconds = kWaitSeconds;
  return settings;
}

class EditorEndToEnd : public OnPrivateDisplay<> {
 protected:
  EditorEndToEnd() : OnPrivateDisplay(EditorDisplaySettings()) {}

  void SetUp() override {
    OnPrivateDisplay::SetUp();
    if (!DisplayReady()) return;
    dir = MakeScratchDir("e2e");
  }

  void TearDown() override {
    if (editor > 0) WaitExit(editor, 1);
    OnPrivateDisplay::TearDown();
  }

  static std::vector<std::string> BaseEnvironment() {
    return EnvironmentWithout({"DISPLAY=", "SONREL_HEADLESS=", "WAYLAND_DISPLAY=", "HOME="});
  }

  void StartEditor() {
    mkdir((dir + "/home").c_str(), 0777);
    std::vector<std::string> environment = BaseEnvironment();
    environment.push_back("DISPLAY=" + xvfb.name);
    environment.push_back("HOME=" + dir + "/home");
    environment.push_back("GDK_BACKEND=x11");
    environment.push_back("GSETTINGS_BACKEND=memory");
    environment.push_back("NO_AT_BRIDGE=1");
    environment.push_back("SONREL_AUDIO=none");
    editor = SpawnChild({SONREL_LIST_PROGRAM}, environment, -1, false);
    ASSERT_GT(editor, 0);
  }

  // Runs xdotool on our display; its output's first line.
  std::string Xdotool(const std::string& arguments) { return RunXdotool(xvfb.name, arguments, kWaitSeconds); }

  std::string WaitWindow(const std::string& title) { return WaitForWindow(xvfb.name, title, kWaitSeconds); }

  void ClickButton(int clientX) {
    Xdotool("mousemove --window " + editorWindow + " " + std::to_string(clientX) + " 224 click 1");
  }

  // CLOSE, and again while the editor stays: the saved file is on disk a
  // moment before the save's end frees the buttons, and a click in that
  // moment is dropped as a user's would be. The exit code, or -1.
  int CloseEditor(int closeX) {
    int code = -1;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
    while (code == -1 && std::chrono::steady_clock::now() < until) {
      ClickButton(closeX);
      code = ExitWithin(editor, 2.0);
    }
    if (code == -1) WaitExit(editor, 1);
    editor = -1;
    return code;
  }

  // Types a path into the dialog that the last click opened and accepts it.
  void AnswerDialog(const std::string& title, const std::string& hostPath) {
    std::string dialog = WaitWindow(title);
    ASSERT_FALSE(dialog.empty()) << "no " << title << " dialog";
    // The open chooser types into its location entry; the save chooser's name
    // entry has the keyboard already and takes a full path too.
    if (AnswerFileChooser(xvfb.name, dialog, title, hostPath, title == "Open", kWaitSeconds)) return;
    Screenshot("dialog-stuck");
    ADD_FAILURE() << "the " << title << " dialog did not take " << hostPath;
  }

  // The whole screen into the test's folder, to see what went wrong.
  void Screenshot(const std::string& name) {
    std::string command =
        "DISPLAY=" + xvfb.name + " import -window root '" + dir + "/" + name + ".png' 2>/dev/null";
    if (system(command.c_str()) != 0) fprintf(stderr, "no screenshot %s\n", name.c_str());
  }

  std::string dir;
  std::string editorWindow;
  pid_t editor = -1;
};

TEST_F(EditorEndToEnd, ListMadeFromTwoFoldersIsSavedReopenedAndSavedAgain) {
  mkdir((dir + "/jazz").c_str(), 0777);
  mkdir((dir + "/folk").c_str(), 0777);
  // ASCII names only: xdotool can drop the characters it has to map to a
  // spare key on a loaded machine. Japanese names are covered headless.
  const std::string songs[] = {"/jazz/x.mid", "/jazz/y.mid", "/folk/z.mid"};
  for (const std::string& song : songs) WriteHostFile(dir + song, MidiBytes());

  StartEditor();
  editorWindow = WaitWindow("Sonrel List Ver 1\\.11");
  ASSERT_FALSE(editorWindow.empty()) << "the editor's window did not appear";

  const int add = 32, del = 96, ok = 160, open = 224, close = 288;
  ClickButton(add);
  AnswerDialog("Open", dir + "/jazz/x.mid");
  ClickButton(add);
  AnswerDialog("Open", dir + "/folk/z.mid");
  ClickButton(add);
  AnswerDialog("Open", dir + "/jazz/y.mid");
  ClickButton(ok);
  AnswerDialog("Save As", dir + "/made");  // the dialog adds .snl

  std::string x = WindowsForm(dir + "/jazz/x.mid"), y = WindowsForm(dir + "/jazz/y.mid"),
              z = WindowsForm(dir + "/folk/z.mid");
  std::string nul(1, '\0');
  EXPECT_EQ(WaitForBytes(dir + "/made.snl", x + nul + z + nul + y + nul, kWaitSeconds),
            x + nul + z + nul + y + nul);
  if (HasFailure()) Screenshot("made");

  // Reopened, its first entry (selected by OPEN) deleted, and saved again.
  ClickButton(open);
  AnswerDialog("Open", dir + "/made.snl");
  ClickButton(del);
  ClickButton(ok);
  AnswerDialog("Save As", dir + "/again.snl");
  EXPECT_EQ(WaitForBytes(dir + "/again.snl", z + nul + y + nul, kWaitSeconds), z + nul + y + nul);

  Screenshot("edited");
  EXPECT_EQ(CloseEditor(close), 0);
}

TEST_F(EditorEndToEnd, NamesCodePage932CannotSpellAreAddedAsTheirAliases) {
  // u umlaut and sharp s have no code page 932 form; a German keyboard types
  // them with one key each, with no keymap change for xdotool to race against.
  if (!OnPath("setxkbmap")) GTEST_SKIP() << "setxkbmap is not installed";
  std::string folder = dir + "/Lieder f\xC3\xBCr";
  mkdir(folder.c_str(), 0777);
  WriteHostFile(dir + "/Gr\xC3\xBC\xC3\x9F" "e.mid", MidiBytes());
  WriteHostFile(folder + "/a.mid", MidiBytes());

  StartEditor();
  editorWindow = WaitWindow("Sonrel List Ver 1\\.11");
  ASSERT_FALSE(editorWindow.empty()) << "the editor's window did not appear";
  std::string keyboard = "DISPLAY=" + xvfb.name + " setxkbmap de";
  ASSERT_EQ(system(keyboard.c_str()), 0);

  const int add = 32, ok = 160, close = 288;
  ClickButton(add);
  AnswerDialog("Open", dir + "/Gr\xC3\xBC\xC3\x9F" "e.mid");
  ClickButton(add);
  AnswerDialog("Open", folder + "/a.mid");
  ClickButton(ok);
  AnswerDialog("Save As", dir + "/made");

  std::string nul(1, '\0');
  std::string expected = WindowsForm(dir) + "\\GRU~280H.MID" + nul + WindowsForm(dir) + "\\LIE~GK1Z\\a.mid" + nul;
  EXPECT_EQ(WaitForBytes(dir + "/made.snl", expected, kWaitSeconds), expected);
  if (HasFailure()) Screenshot("aliases");

  EXPECT_EQ(CloseEditor(close), 0);
}

}  // namespace
