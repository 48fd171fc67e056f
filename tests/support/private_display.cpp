#include "tests/support/private_display.h"

#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include "tests/support/child_process.h"

static void TrimLineEnd(std::string* text) {
  while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
}

std::string StartPrivateDisplay(const char* screen, const std::vector<std::string>& environment,
                                int waitSeconds, PrivateDisplay* display) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe for Xvfb's display number";
  // -displayfd: the server writes the number of the free display it took.
  display->server = SpawnChild({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                                "-nolisten", "tcp"},
                               environment, fds[0], false);
  close(fds[1]);
  if (display->server <= 0) {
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
