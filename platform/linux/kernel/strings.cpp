// The string helpers of the kernel: byte copies, as the 8-bit system's are,
// and the debugger's text.
#include <stdio.h>
#include <string.h>

#include <string>

#include "platform/linux/plat_text.h"
#include "platform/linux/win32/kernel.h"

extern "C" {

LPSTR WINAPI lstrcpyA(LPSTR destination, LPCSTR source) {
  // The system answers a null pointer with a failed copy rather than a crash.
  if (destination == NULL || source == NULL) return NULL;
  return strcpy(destination, source);
}

int WINAPI lstrlenA(LPCSTR text) {
  if (text == NULL) return 0;
  return (int)strlen(text);
}

// Without a debugger to hear it, the text goes to standard error.
void WINAPI OutputDebugStringA(LPCSTR text) {
  if (text == NULL) return;
  std::string line = plat_text::Cp932ToUtf8(text);
  if (line.empty() || line.back() != '\n') line += '\n';
  fputs(line.c_str(), stderr);
}

}  // extern "C"
