// A private Xvfb display for one test, and xdotool run on it. The server
// picks a free display number itself, so tests run side by side never
// share a display.
#pragma once

#include <sys/types.h>

#include <functional>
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

// ---- The xdotool driver: every test that drives windows through xdotool
// goes through these. Titles are regular expressions matched against the
// whole title ("Open" finds "Open", not "Open Recent"); `waitSeconds`
// bounds each xdotool run (a guard against a hang, not a timing).

// `text` quoted for the shell, for arguments to RunXdotool.
std::string ShellQuote(const std::string& text);

// Runs xdotool with `arguments` (as the shell splits them) on the display,
// bounded by `waitSeconds`; the first line of its output without the line
// end.
std::string RunXdotool(const std::string& displayName, const std::string& arguments, int waitSeconds);
// The same, every line of the output, and whether xdotool succeeded.
bool RunXdotoolLines(const std::string& displayName, const std::string& arguments, int waitSeconds,
                     std::vector<std::string>* lines);

// The id of a visible window whose whole title matches the regular
// expression `title`, once there is one; empty when none came in time.
std::string WaitForWindow(const std::string& displayName, const std::string& title, int waitSeconds);

// The ids of the visible windows of that title now, none waited for.
std::vector<std::string> FindWindows(const std::string& displayName, const std::string& title, int waitSeconds);
bool WindowShown(const std::string& displayName, const std::string& title, int waitSeconds);

// Whether no visible window of that title is left, looking for ten
// seconds: long enough for a loaded machine to take a dialog down, so that
// keys meant for it never reach the program's own window.
bool WaitWindowGone(const std::string& displayName, const std::string& title, int waitSeconds);

// The id of a second visible window of that title, other than `first`
// (a dialog's question box shown over it with the dialog's own title),
// once there is one, looking for `seconds`; empty when none came.
std::string WaitForWindowOver(const std::string& displayName, const std::string& title, const std::string& first,
                              int seconds);

// Gives `window` the keyboard. With no window manager a new window gets it
// only when told. Whether xdotool did.
bool FocusWindow(const std::string& displayName, const std::string& window, int waitSeconds);
// Waits for the window of that exact title, gives it the keyboard and lets
// it settle half a second before keys reach it; its id, or empty.
std::string FocusWindowTitled(const std::string& displayName, const std::string& title, int waitSeconds);

// Presses `keys` (xdotool's key names, "ctrl+l", "Return", "alt+y"; several
// separated by spaces, in turn) on the window that has the keyboard.
bool PressKeys(const std::string& displayName, const std::string& keys, int waitSeconds);
// Types `text` as key strokes, 30 ms apart, on the window that has the
// keyboard. ASCII is safest: xdotool may drop characters it has to map to a
// key of its own first.
bool TypeText(const std::string& displayName, const std::string& text, int waitSeconds);
// Presses `key` until `done` holds, at most `attempts` times, giving each
// press `settleMilliseconds` to take effect before the next (on a slow
// machine a second press must not land on what the first one opened).
// Whether `done` held at last.
bool PressUntil(const std::string& displayName, const std::string& key, const std::function<bool()>& done,
                int attempts, int settleMilliseconds, int waitSeconds);
// Sets the display's keyboard layout (e.g. "de": one key for the letters a
// test types that the US layout lacks), when setxkbmap is installed.
// Whether the layout is set, or setxkbmap is missing.
bool SetKeyboardLayout(const std::string& displayName, const std::string& layout);

// Answers the GTK file chooser `dialog` (titled `title`) as a user does:
// focus, Ctrl+L first when `location` (the open chooser's location entry;
// the save chooser's name entry has the keyboard already), the path typed,
// then Return until the chooser is gone. Whether it went.
bool AnswerFileChooser(const std::string& displayName, const std::string& dialog, const std::string& title,
                       const std::string& hostPath, bool location, int waitSeconds);
