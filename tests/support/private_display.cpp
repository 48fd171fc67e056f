#include "tests/support/private_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "tests/support/child_process.h"

static void TrimLineEnd(std::string* text) {
  while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
}

// Xvfb as a child that ends with the test: a test killed on its timeout
// leaves no server behind. Its complaints about the host go to /dev/null.
static pid_t LaunchXvfb(const char* screen, const std::vector<std::string>& environment, int numberFd) {
  std::vector<std::string> arguments = {"Xvfb", "-displayfd", std::to_string(numberFd), "-screen", "0",
                                        screen, "-nolisten", "tcp"};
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

std::string RunXdotool(const std::string& displayName, const std::string& arguments, int waitSeconds) {
  std::string command = "DISPLAY=" + displayName + " timeout " + std::to_string(waitSeconds) +
                        " xdotool " + arguments + " 2>/dev/null";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == NULL) return output;
  char line[256];
  if (fgets(line, sizeof line, pipe) != NULL) output = line;
  pclose(pipe);
  TrimLineEnd(&output);
  return output;
}

std::string WaitForWindow(const std::string& displayName, const std::string& title, int waitSeconds) {
  return RunXdotool(displayName, "search --sync --onlyvisible --name '^" + title + "$'", waitSeconds);
}

bool WaitWindowGone(const std::string& displayName, const std::string& title, int waitSeconds) {
  for (int waited = 0; waited < 100; waited++) {
    if (RunXdotool(displayName, "search --onlyvisible --name '^" + title + "$'", waitSeconds).empty())
      return true;
    SleepMs(100);
  }
  return false;
}

bool AnswerFileChooser(const std::string& displayName, const std::string& dialog, const std::string& title,
                       const std::string& hostPath, bool location, int waitSeconds) {
  SleepMs(500);  // let the chooser settle before it takes the keyboard
  RunXdotool(displayName, "windowfocus --sync " + dialog, waitSeconds);
  if (location) {
    RunXdotool(displayName, "key ctrl+l", waitSeconds);
    SleepMs(300);
  }
  RunXdotool(displayName, "type --delay 30 '" + hostPath + "'", waitSeconds);
  // The chooser's completion can swallow the first Return.
  for (int attempt = 0; attempt < 4; attempt++) {
    SleepMs(300);
    RunXdotool(displayName, "key Return", waitSeconds);
    if (WaitWindowGone(displayName, title, waitSeconds)) return true;
  }
  return false;
}
