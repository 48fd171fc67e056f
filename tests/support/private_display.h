// A private Xvfb display for one test, and xdotool run on it. The server
// picks a free display number itself, so tests run side by side never
// share a display.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct PrivateDisplay {
  pid_t server = -1;
  std::string name;  // ":<number>"
};

// Starts Xvfb with one screen of `screen` (e.g. "1280x1024x24") and
// `environment`, waiting up to `waitSeconds` for its display number. The
// server ends with the thread that started it at the latest. Empty
// on success, else what went wrong; a server that was started is in
// display->server either way, for StopPrivateDisplay.
std::string StartPrivateDisplay(const char* screen, const std::vector<std::string>& environment,
                                int waitSeconds, PrivateDisplay* display);

// Ends the server, if one was started.
void StopPrivateDisplay(PrivateDisplay* display);

// Runs xdotool with `arguments` on the display, bounded by `waitSeconds`;
// the first line of its output without the line end.
std::string RunXdotool(const std::string& displayName, const std::string& arguments, int waitSeconds);
