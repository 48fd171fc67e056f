/* Prints the first item of a program's list box, for the Wine smoke test:
   the item count, the item's length and its bytes in code page 932 (hex),
   read with the list box's own messages from outside the program. The text
   is fetched in UTF-16, which crosses between processes as it stands, and
   converted here. Usage: list_item WINDOW_TITLE */
#include <stdio.h>
#include <string.h>
#include <windows.h>

int main(int argc, char** argv) {
  HWND window;
  HWND list;
  DWORD_PTR count = 0;
  DWORD_PTR length = 0;
  DWORD_PTR wideLength = 0;
  WCHAR wide[1024];
  char text[2048];
  int bytes;
  int i;
  if (argc != 2) {
    fprintf(stderr, "usage: list_item WINDOW_TITLE\n");
    return 2;
  }
  window = FindWindowA(NULL, argv[1]);
  if (!window) {
    fprintf(stderr, "list_item: no window titled '%s'\n", argv[1]);
    return 1;
  }
  list = FindWindowExA(window, NULL, "LISTBOX", NULL);
  if (!list) {
    fprintf(stderr, "list_item: the window has no list box\n");
    return 1;
  }
  if (!SendMessageTimeoutA(list, LB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &count)) return 1;
  printf("count %d\n", (int)count);
  if ((int)count < 1) return 0;
  if (!SendMessageTimeoutA(list, LB_GETTEXTLEN, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return 1;
  printf("length %d\n", (int)length);
  if (!SendMessageTimeoutW(list, LB_GETTEXTLEN, 0, 0, SMTO_ABORTIFHUNG, 5000, &wideLength)) return 1;
  if ((int)wideLength < 0 || wideLength >= sizeof wide / sizeof wide[0]) return 1;
  memset(wide, 0, sizeof wide);
  if (!SendMessageTimeoutW(list, LB_GETTEXT, 0, (LPARAM)wide, SMTO_ABORTIFHUNG, 5000, &wideLength)) return 1;
  bytes = WideCharToMultiByte(932, 0, wide, (int)wideLength, text, sizeof text, NULL, NULL);
  printf("bytes");
  for (i = 0; i < bytes; i++) printf(" %02X", (unsigned char)text[i]);
  printf("\n");
  return 0;
}
