// The string helpers of the kernel: byte copies, as the 8-bit system's are.
#include <string.h>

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

}  // extern "C"
