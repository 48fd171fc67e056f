// End to end: the built sonrel_list under a virtual display of its own, its
// real GTK file dialogs driven with xdotool as a user would drive them. A
// list is made from two folders, saved, reopened, edited and saved again,
// and the editor is closed with its CLOSE button.
#include <errno.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

const int kWaitSeconds = 60;  // a generous bound against a hung run, not a speed check

void SleepMs(int ms) {
  struct timespec pause = {ms / 1000, (long)(ms % 1000) * 1000000L};
  nanosleep(&pause, NULL);
}

bool OnPath(const char* program) {
  std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return system(command.c_str()) == 0;
}

std::string MakeScratchDir() {
  const char* base = getenv("SONREL_TEST_DATA");
  std::string root = base && *base ? base : "/tmp";
  for (size_t slash = root.find('/', 1); slash != std::string::npos; slash = root.find('/', slash + 1))
    mkdir(root.substr(0, slash).c_str(), 0777);
  mkdir(root.c_str(), 0777);
  std::string pattern = root + "/e2e-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  if (!mkdtemp(buffer.data())) ADD_FAILURE() << "mkdtemp failed under " << root;
  return buffer.data();
}

void WriteHostFile(const std::string& path, const std::string& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  fwrite(bytes.data(), 1, bytes.size(), file);
  fclose(file);
}

std::string ReadHostFile(const std::string& path) {
  std::string bytes;
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return "<missing>";
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  fclose(file);
  return bytes;
}

// The file's bytes once they are `expected`, or what it holds when the wait
// ends: the dialog goes away before the editor has written the file.
std::string WaitForBytes(const std::string& path, const std::string& expected, int seconds) {
  std::string bytes;
  for (int waited = 0; waited < seconds * 10; waited++) {
    bytes = ReadHostFile(path);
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

pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            int closeInChild) {
  std::vector<char*> argv, envp;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(NULL);
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(NULL);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (closeInChild >= 0) posix_spawn_file_actions_addclose(&actions, closeInChild);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, NULL, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits for a child's exit; its exit code, or -1 when it did not end in time
// (it is then killed) or ended by a signal.
int WaitExit(pid_t pid, int seconds) {
  for (int waited = 0; waited < seconds * 10; waited++) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    SleepMs(100);
  }
  kill(pid, SIGKILL);
  waitpid(pid, NULL, 0);
  return -1;
}

class EditorEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    dir = MakeScratchDir();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The server picks a free display itself and writes its number: tests
    // running side by side never share one.
    xvfb = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1200x24",
                  "-nolisten", "tcp"},
                 BaseEnvironment(), fds[0]);
    close(fds[1]);
    ASSERT_GT(xvfb, 0);
    std::string number;
    struct pollfd ready = {fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && poll(&ready, 1, kWaitSeconds * 1000) > 0) {
      char chunk[16];
      ssize_t got = read(fds[0], chunk, sizeof chunk);
      if (got <= 0) break;
      number.append(chunk, (size_t)got);
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display = ":" + number;
  }

  void TearDown() override {
    if (editor > 0) WaitExit(editor, 1);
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
          entry.rfind("WAYLAND_DISPLAY=", 0) == 0 || entry.rfind("HOME=", 0) == 0)
        continue;
      environment.push_back(entry);
    }
    return environment;
  }

  void StartEditor() {
    mkdir((dir + "/home").c_str(), 0777);
    std::vector<std::string> environment = BaseEnvironment();
    environment.push_back("DISPLAY=" + display);
    environment.push_back("HOME=" + dir + "/home");
    environment.push_back("GDK_BACKEND=x11");
    environment.push_back("GSETTINGS_BACKEND=memory");
    environment.push_back("NO_AT_BRIDGE=1");
    environment.push_back("SONREL_AUDIO=none");
    editor = Spawn({SONREL_LIST_PROGRAM}, environment, -1);
    ASSERT_GT(editor, 0);
  }

  // Runs xdotool on our display; its output's first line.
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
    // Long enough for a loaded machine to take the dialog down, so that a
    // Return is never sent on to the editor's own buttons.
    for (int waited = 0; waited < 100; waited++) {
      if (Xdotool("search --onlyvisible --name '^" + title + "$'").empty()) return true;
      SleepMs(100);
    }
    return false;
  }

  void ClickButton(int clientX) {
    Xdotool("mousemove --window " + editorWindow + " " + std::to_string(clientX) + " 224 click 1");
  }

  // Types a path into the dialog that the last click opened and accepts it.
  void AnswerDialog(const std::string& title, const std::string& hostPath) {
    std::string dialog = WaitWindow(title);
    ASSERT_FALSE(dialog.empty()) << "no " << title << " dialog";
    SleepMs(500);  // let the chooser settle before it takes the keyboard
    Xdotool("windowfocus --sync " + dialog);
    // The open chooser types into its location entry; the save chooser's name
    // entry has the keyboard already and takes a full path too.
    if (title == "Open") {
      Xdotool("key ctrl+l");
      SleepMs(300);
    }
    Xdotool("type --delay 30 '" + hostPath + "'");
    // The chooser's completion can swallow the first Return.
    for (int attempt = 0; attempt < 4; attempt++) {
      SleepMs(300);
      Xdotool("key Return");
      if (WindowGone(title)) return;
    }
    Screenshot("dialog-stuck");
    ADD_FAILURE() << "the " << title << " dialog did not take " << hostPath;
  }

  // The whole screen into the test's folder, to see what went wrong.
  void Screenshot(const std::string& name) {
    std::string command =
        "DISPLAY=" + display + " import -window root '" + dir + "/" + name + ".png' 2>/dev/null";
    if (system(command.c_str()) != 0) fprintf(stderr, "no screenshot %s\n", name.c_str());
  }

  std::string dir;
  std::string display;
  std::string editorWindow;
  pid_t xvfb = -1;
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
  ClickButton(close);
  int exitCode = WaitExit(editor, kWaitSeconds);
  editor = -1;
  EXPECT_EQ(exitCode, 0);
}

}  // namespace
