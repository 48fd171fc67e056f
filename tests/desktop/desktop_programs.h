// What the desktop tests share: the three programs as a table, starting one
// with an environment of the test's choosing, and the pictures of their
// windows (taken on X, compared, found in a compositor's screenshot).
#pragma once

#include <sys/types.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/ppm_picture.h"

struct ProgramCase {
  const char* name;      // the executable's name, also its WM_CLASS and app id
  const char* path;
  const char* title;     // exactly
  const char* launcher;  // its .desktop file in desktop/
  int clientWidth;
  int clientHeight;
  bool player;           // a player, with PLAY at (32,16) and MIDI OPEN at (48,48)
};

extern const ProgramCase kPrograms[3];

// Names a case in test output by its program.
void PrintTo(const ProgramCase& program, std::ostream* out);

double Now();

// Starts `path` with our environment minus every display, sound, dialog and
// session setting, plus `extra`; output and errors go to `logPath`.
pid_t SpawnProgram(const std::string& path, const std::vector<std::string>& extra, const std::string& logPath);

// The settings every program run gets: a home of the test's own, no
// desktop settings service, no accessibility bus.
std::vector<std::string> QuietDesktop(const std::string& home);

// A picture of one X window (ImageMagick's import), made in `scratchDir`.
Picture XWindowPicture(const std::string& display, const std::string& window, const std::string& scratchDir);

// The window as it shows once it has painted itself: two pictures in a row
// alike, the player's panel showing STOP in blue or the editor's black band
// drawn. Not Valid when it never settled within `seconds`.
Picture SettledPicture(const std::string& display, const std::string& window, const ProgramCase& program,
                       const std::string& scratchDir, double seconds);

// Whether the picture shows this program's window painted (see above).
bool Painted(const Picture& picture, const ProgramCase& program, int scale);

// `picture` with every pixel made a block of scale x scale.
Picture Scaled(const Picture& picture, int scale);

// How many pixels of `a` and `b` differ; all of them when the sizes differ.
long DifferingPixels(const Picture& a, const Picture& b);

// Where `part` lies in `whole`, pixel for pixel; false when it is not there.
bool FindPicture(const Picture& whole, const Picture& part, int* x, int* y);

// The value of `key` in the [Desktop Entry] of the program's launcher in
// desktop/; "" when it has none.
std::string LauncherValue(const ProgramCase& program, const std::string& key);

// Pixels in a rectangle whose r, g and b meet a test.
int CountPixels(const Picture& picture, int x0, int y0, int width, int height, bool (*test)(int, int, int));
bool IsBlue(int r, int g, int b);
bool IsGreen(int r, int g, int b);
bool IsHighlight(int r, int g, int b);
