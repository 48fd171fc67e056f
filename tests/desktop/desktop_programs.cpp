/*
 * Starts the programs under test in a controlled environment and judges their windows by their
 * pixels. XWindowPicture captures a window, Painted looks for marks that show it has been drawn,
 * and SettledPicture repeats both until two captures agree. The comparison functions work on such
 * captures or on an enlarged copy from Scaled. An empty Picture stands for failure, so callers
 * check Valid before relying on a result.
 */
#include "tests/desktop/desktop_programs.h"

#include <stdlib.h>
#include <time.h>

#include "tests/support/child_process.h"
#include "tests/support/scratch_files.h"

const ProgramCase kPrograms[3] = {
    {"sonrel_v2", SONREL_V2_PROGRAM, "Sonrel Ver 2.06", "sonrel-v2.desktop", 360, 104, true},
    {"sonrel_dm", SONREL_DM_PROGRAM, "Sonrel DM Ver 1.00", "sonrel-dm.desktop", 360, 104, true},
    {"sonrel_list", SONREL_LIST_PROGRAM, "Sonrel List Ver 1.11", "sonrel-list.desktop", 320, 256, false},
};

void PrintTo(const ProgramCase& program, std::ostream* out) { *out << program.name; }

// The monotonic clock does not jump when the system time is set, so deadlines built on it hold;
// its values mean something only as differences.
double Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

pid_t SpawnProgram(const std::string& path, const std::vector<std::string>& extra, const std::string& logPath) {
  std::vector<std::string> environment =
      EnvironmentWithout({"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=", "HOME=", "GDK_", "SONREL_HEADLESS=",
                          "SONREL_AUDIO=", "SONREL_DIALOG_ANSWERS=", "DBUS_SESSION_BUS_ADDRESS="});
  // Added after the inherited settings have been removed, so a HOME or DISPLAY given in `extra`
  // does not compete with an inherited one.
  for (const std::string& item : extra) environment.push_back(item);
  return SpawnLoggedChild({path}, environment, logPath);
}

std::vector<std::string> QuietDesktop(const std::string& home) {
  return {"HOME=" + home, "GSETTINGS_BACKEND=memory", "NO_AT_BRIDGE=1"};
}

// Each call overwrites the same window.ppm, so captures sharing a scratch directory must not run
// at the same time. The path stands in single quotes in a shell command and must not contain one
// itself.
Picture XWindowPicture(const std::string& display, const std::string& window, const std::string& scratchDir) {
  std::string path = scratchDir + "/window.ppm";
  std::string command = "DISPLAY=" + display + " import -depth 8 -window " + window + " '" + path +
                        "' 2>/dev/null";
  if (system(command.c_str()) != 0) return Picture();
  return ReadPpm(path);
}

// The lower bound of 128 also accepts blue blended with black down to about half strength, as at
// smoothed glyph edges.
bool IsBlue(int r, int g, int b) { return r <= 8 && g <= 8 && b >= 128; }
bool IsGreen(int r, int g, int b) { return r <= 8 && b <= 8 && g >= 128; }
bool IsHighlight(int r, int g, int b) { return r == 0 && g == 120 && b == 215; }
static bool IsBlack(int r, int g, int b) { return r == 0 && g == 0 && b == 0; }

// The rectangle is clipped at the picture's right and bottom edges; x0 and y0 must not be
// negative.
int CountPixels(const Picture& picture, int x0, int y0, int width, int height, bool (*test)(int, int, int)) {
  int count = 0;
  for (int y = y0; y < y0 + height && y < picture.height; y++)
    for (int x = x0; x < x0 + width && x < picture.width; x++) {
      int r, g, b;
      picture.At(x, y, &r, &g, &b);
      if (test(r, g, b)) count++;
    }
  return count;
}

// A player counts as painted while its panel shows STOP in blue at (128,68); one showing PLAY in
// green does not. For the editor at scale 2 all 15360 pixels of the band (640 by 24) must be
// black, and the strip across the button faces must hold no black at all, which rules out a window
// that is still plain background.
bool Painted(const Picture& picture, const ProgramCase& program, int scale) {
  if (picture.width != program.clientWidth * scale || picture.height != program.clientHeight * scale)
    return false;
  if (program.player) return CountPixels(picture, 128 * scale, 68 * scale, 64 * scale, 16 * scale, IsBlue) > 0;
  // The editor: the black band between its list box and its buttons, and
  // the buttons' light faces under it.
  int band = CountPixels(picture, 0, 194 * scale, 320 * scale, 12 * scale, IsBlack);
  return band == 320 * 12 * scale * scale &&
         CountPixels(picture, 6 * scale, 212 * scale, 52 * scale, 6 * scale, IsBlack) == 0;
}

Picture SettledPicture(const std::string& display, const std::string& window, const ProgramCase& program,
                       const std::string& scratchDir, double seconds) {
  Picture last;
  for (double until = Now() + seconds; Now() < until; SleepMs(100)) {
    Picture now = XWindowPicture(display, window, scratchDir);
    // The first capture has no valid predecessor, so at least two are needed. Painted is asked at
    // scale 1, so a scaled window would never settle here.
    if (now.Valid() && Painted(now, program, 1) && last.Valid() && DifferingPixels(now, last) == 0) return now;
    last = now;
  }
  return Picture();
}

Picture Scaled(const Picture& picture, int scale) {
  Picture big;
  big.width = picture.width * scale;
  big.height = picture.height * scale;
  big.rgb.resize((size_t)big.width * big.height * 3);
  for (int y = 0; y < big.height; y++)
    for (int x = 0; x < big.width; x++)
      for (int c = 0; c < 3; c++)
        big.rgb[((size_t)y * big.width + x) * 3 + c] =
            picture.rgb[((size_t)(y / scale) * picture.width + x / scale) * 3 + c];
  return big;
}

long DifferingPixels(const Picture& a, const Picture& b) {
  // The extra 1 keeps the result above zero even when `a` is empty. Two empty pictures do compare
  // as equal.
  if (a.width != b.width || a.height != b.height) return (long)a.width * a.height + 1;
  long differ = 0;
  for (size_t i = 0; i + 2 < a.rgb.size(); i += 3)
    if (a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2]) differ++;
  return differ;
}

// Positions are tried row by row, so the topmost match wins, then the leftmost. A part larger than
// the whole gives the loops nothing to try, and on false the outputs are left unset.
bool FindPicture(const Picture& whole, const Picture& part, int* foundX, int* foundY) {
  if (!whole.Valid() || !part.Valid()) return false;
  for (int y = 0; y + part.height <= whole.height; y++) {
    for (int x = 0; x + part.width <= whole.width; x++) {
      bool same = true;
      for (int row = 0; row < part.height && same; row++) {
        const unsigned char* a = &whole.rgb[((size_t)(y + row) * whole.width + x) * 3];
        const unsigned char* b = &part.rgb[(size_t)row * part.width * 3];
        for (int i = 0; i < part.width * 3; i++)
          if (a[i] != b[i]) {
            same = false;
            break;
          }
      }
      if (same) {
        *foundX = x;
        *foundY = y;
        return true;
      }
    }
  }
  return false;
}

std::string LauncherValue(const ProgramCase& program, const std::string& key) {
  std::string text = HostFileBytes(std::string(SONREL_DESKTOP_DIR) + "/" + program.launcher);
  bool inEntry = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // When the last line has no newline, this lands one past the end of the text and stops the
    // loop.
    start = end + 1;
    if (!line.empty() && line[0] == '[') inEntry = line == "[Desktop Entry]";
    // rfind from position 0 tests for a prefix. With the "=" included, the key Name does not match
    // a translated line such as Name[ja]=. Another group's header clears inEntry, so its keys are
    // passed over.
    if (inEntry && line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return "";
}
