// platform/linux/entry: the programs' main(), nothing else (tests bring their own).
// May include: platform/linux/win32/*.h, platform/linux/plat_ui.h.
//
// The process entry: opens the display (or says it cannot, as GTK programs
// do), hands the program's arguments to WinMain as its command line and
// returns WinMain's result as the exit code.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "platform/linux/plat_ui.h"
#include "platform/linux/win32/kernel.h"
#include "platform/linux/win32/user.h"

namespace {

// The module's instance handle only has to be a stable, non-null value.
char g_moduleInstance;

bool Set(const char* name) {
  const char* value = getenv(name);
  return value && value[0];
}

}  // namespace

int main(int argc, char** argv) {
  const char* program = program_invocation_short_name;
  // The programs take no arguments, as on Windows; a user who typed one
  // (--help, a song) is told so, and the program starts as it always does.
  if (argc > 1) {
    fprintf(stderr, "%s: takes no arguments (ignored: %s); its manual is 'man %s'\n", program, argv[1], program);
  }
  // Headless is asked for with SONREL_HEADLESS=1; a missing or dead display
  // is a mistake to report, not a reason to run unseen.
  const char* headless = getenv("SONREL_HEADLESS");
  if (!(headless && strcmp(headless, "1") == 0) && !plat_ui::DisplayActive()) {
    if (Set("DISPLAY") || Set("WAYLAND_DISPLAY")) {
      fprintf(stderr, "%s: cannot open display: %s\n", program,
              Set("WAYLAND_DISPLAY") ? getenv("WAYLAND_DISPLAY") : getenv("DISPLAY"));
    } else {
      fprintf(stderr, "%s: cannot open display: neither DISPLAY nor WAYLAND_DISPLAY is set\n", program);
    }
    return 1;
  }
  // The command line is the arguments after the program's name, joined by
  // spaces, as the system passes it to WinMain.
  static std::string commandLine;
  for (int i = 1; i < argc; i++) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  return WinMain(reinterpret_cast<HINSTANCE>(&g_moduleInstance), NULL, &commandLine[0],
                 SW_SHOWDEFAULT);
}
