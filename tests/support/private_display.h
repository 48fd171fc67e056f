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

// The id of a visible window whose whole title matches the regular
// expression `title`, once there is one; empty when none came in time.
std::string WaitForWindow(const std::string& displayName, const std::string& title, int waitSeconds);

// Whether no visible window of that title is left, looking for ten
// seconds: long enough for a loaded machine to take a dialog down, so that
// keys meant for it never reach the program's own window.
bool WaitWindowGone(const std::string& displayName, const std::string& title, int waitSeconds);

// Answers the GTK file chooser `dialog` (titled `title`) as a user does:
// focus, Ctrl+L first when `location` (the open chooser's location entry;
// the save chooser's name entry has the keyboard already), the path typed,
// then Return until the chooser is gone. Whether it went.
bool AnswerFileChooser(const std::string& displayName, const std::string& dialog, const std::string& title,
                       const std::string& hostPath, bool location, int waitSeconds);
