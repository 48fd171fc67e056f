// The process entry: hands the program's arguments to WinMain as its command
// line and returns WinMain's result as the exit code.
#include <string>

#include "platform/linux/win32/kernel.h"
#include "platform/linux/win32/user.h"

namespace {

// The module's instance handle only has to be a stable, non-null value.
char moduleInstance;

}  // namespace

int main(int argc, char** argv) {
  // The command line is the arguments after the program's name, joined by
  // spaces, as the system passes it to WinMain.
  static std::string commandLine;
  for (int i = 1; i < argc; i++) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  return WinMain(reinterpret_cast<HINSTANCE>(&moduleInstance), NULL, &commandLine[0],
                 SW_SHOWDEFAULT);
}
