#include "tests/support/private_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/child_process.h"

static void TrimLineEnd(std::string* text) {
  while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
}

// Xvfb as a child that ends with the test: a test killed on its timeout
// leaves no server behind. Its complaints about the host go to /dev/null.
// -noreset: by default the server resets when its last client leaves and
// drops every connection still in its hand-shake meanwhile, so a program
// or window manager connecting just as a probe (xdotool, a property read)
// disconnected was refused its display; under load that window is wide.
static pid_t LaunchXvfb(const char* screen, const std::vector<std::string>& environment, int numberFd) {
  std::vector<std::string> arguments = {"Xvfb",   "-displayfd", std::to_string(numberFd), "-screen", "0",
                                        screen,   "-nolisten",  "tcp",                    "-noreset"};
  std::vector<char*> argv, envp;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(NULL);
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(NULL);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid != 0) return pid;
  // Only async-signal-safe calls from here to exec: the test may have threads.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(127);
  int devnull = open("/dev/null", O_WRONLY);
  if (devnull >= 0) dup2(devnull, 2);
  // The server keeps nothing of the test's but the number's pipe.
  for (int fd = 3; fd < 1024; fd++)
    if (fd != numberFd) close(fd);
  execvpe(argv[0], argv.data(), envp.data());
  _exit(127);
}

std::string StartPrivateDisplay(const char* screen, const std::vector<std::string>& environment,
                                int waitSeconds, PrivateDisplay* display) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return "no pipe for Xvfb's display number";
  // -displayfd: the server writes the number of the free display it took.
  // The writing end is handed on without O_CLOEXEC; only the server has it.
  int numberFd = dup(fds[1]);
  close(fds[1]);
  display->server = numberFd >= 0 ? LaunchXvfb(screen, environment, numberFd) : -1;
  if (numberFd >= 0) close(numberFd);
  if (display->server <= 0) {
    display->server = -1;
    close(fds[0]);
    return "Xvfb could not be started";
  }
  std::string number;
  struct pollfd ready = {fds[0], POLLIN, 0};
  while (number.find('\n') == std::string::npos && poll(&ready, 1, waitSeconds * 1000) > 0) {
    char chunk[16];
    ssize_t got = read(fds[0], chunk, sizeof chunk);
    if (got <= 0) break;
    number.append(chunk, (size_t)got);
  }
  close(fds[0]);
  TrimLineEnd(&number);
  if (number.empty()) return "Xvfb did not start";
  display->name = ":" + number;
  return "";
}

void StopPrivateDisplay(PrivateDisplay* display) {
  if (display->server <= 0) return;
  kill(display->server, SIGTERM);
  WaitExit(display->server, 10);
  display->server = -1;
}

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

bool RunXdotoolLines(const std::string& displayName, const std::string& arguments, int waitSeconds,
                     std::vector<std::string>* lines) {
  std::string command = "DISPLAY=" + ShellQuote(displayName) + " timeout " + std::to_string(waitSeconds) +
                        " xdotool " + arguments + " 2>/dev/null";
  if (lines) lines->clear();
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == NULL) return false;
  std::string line;
  char chunk[256];
  while (fgets(chunk, sizeof chunk, pipe) != NULL) {
    line += chunk;
    if (line.back() != '\n') continue;
    TrimLineEnd(&line);
    if (lines) lines->push_back(line);
    line.clear();
  }
  if (!line.empty() && lines) lines->push_back(line);
  int status = pclose(pipe);
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string RunXdotool(const std::string& displayName, const std::string& arguments, int waitSeconds) {
  std::vector<std::string> lines;
  RunXdotoolLines(displayName, arguments, waitSeconds, &lines);
  return lines.empty() ? "" : lines[0];
}

static std::string TitleArgument(const std::string& title) { return ShellQuote("^" + title + "$"); }

std::string WaitForWindow(const std::string& displayName, const std::string& title, int waitSeconds) {
  return RunXdotool(displayName, "search --sync --onlyvisible --name " + TitleArgument(title), waitSeconds);
}

std::vector<std::string> FindWindows(const std::string& displayName, const std::string& title, int waitSeconds) {
  std::vector<std::string> windows;
  RunXdotoolLines(displayName, "search --onlyvisible --name " + TitleArgument(title), waitSeconds, &windows);
  return windows;
}

bool WindowShown(const std::string& displayName, const std::string& title, int waitSeconds) {
  return !FindWindows(displayName, title, waitSeconds).empty();
}

bool WaitWindowGone(const std::string& displayName, const std::string& title, int waitSeconds) {
  for (int waited = 0; waited < 100; waited++) {
    if (!WindowShown(displayName, title, waitSeconds)) return true;
    SleepMs(100);
  }
  return false;
}

std::string WaitForWindowOver(const std::string& displayName, const std::string& title, const std::string& first,
                              int seconds) {
  for (int waited = 0; waited < seconds * 10; waited++) {
    for (const std::string& window : FindWindows(displayName, title, seconds))
      if (window != first) return window;
    SleepMs(100);
  }
  return "";
}

bool FocusWindow(const std::string& displayName, const std::string& window, int waitSeconds) {
  return RunXdotoolLines(displayName, "windowfocus --sync " + ShellQuote(window), waitSeconds, nullptr);
}

std::string FocusWindowTitled(const std::string& displayName, const std::string& title, int waitSeconds) {
  std::string window = WaitForWindow(displayName, title, waitSeconds);
  if (window.empty() || !FocusWindow(displayName, window, waitSeconds)) return "";
  SleepMs(500);  // a window just shown may not take keys yet
  return window;
}

bool PressKeys(const std::string& displayName, const std::string& keys, int waitSeconds) {
  return RunXdotoolLines(displayName, "key " + keys, waitSeconds, nullptr);
}

bool TypeText(const std::string& displayName, const std::string& text, int waitSeconds) {
  return RunXdotoolLines(displayName, "type --delay 30 " + ShellQuote(text), waitSeconds, nullptr);
}

bool PressUntil(const std::string& displayName, const std::string& key, const std::function<bool()>& done,
                int attempts, int settleMilliseconds, int waitSeconds) {
  for (int attempt = 0; attempt < attempts; attempt++) {
    SleepMs(300);
    PressKeys(displayName, key, waitSeconds);
    for (int waited = 0; waited < settleMilliseconds; waited += 300) {
      SleepMs(300);
      if (done()) return true;
    }
  }
  return done();
}

bool SetKeyboardLayout(const std::string& displayName, const std::string& layout) {
  if (!OnPath("setxkbmap")) return true;
  std::string command = "DISPLAY=" + ShellQuote(displayName) + " setxkbmap " + ShellQuote(layout);
  return system(command.c_str()) == 0;
}

bool AnswerFileChooser(const std::string& displayName, const std::string& dialog, const std::string& title,
                       const std::string& hostPath, bool location, int waitSeconds) {
  SleepMs(500);  // let the chooser settle before it takes the keyboard
  FocusWindow(displayName, dialog, waitSeconds);
  if (location) {
    PressKeys(displayName, "ctrl+l", waitSeconds);
    SleepMs(300);
  }
  TypeText(displayName, hostPath, waitSeconds);
  // The chooser's completion can swallow the first Return.
  for (int attempt = 0; attempt < 4; attempt++) {
    SleepMs(300);
    PressKeys(displayName, "Return", waitSeconds);
    if (WaitWindowGone(displayName, title, waitSeconds)) return true;
  }
  return false;
}
