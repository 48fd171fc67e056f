/*
 * Registers a window class and creates its window, works out a centred placement for a client
 * size, and pumps messages until quit. The placement is only computed here, so the caller has to
 * hand it to CreateMainWindow. RunMessageLoop must run on the thread that created the window,
 * since messages are queued per thread.
 */
#include "common/main_window.h"

HWND CreateMainWindow(HINSTANCE instance, int x, int y, int width, int height,
                      LPCSTR className, LPCSTR title, DWORD style, WNDPROC procedure) {
  HCURSOR cursor = LoadCursorA(NULL, IDC_ARROW);
  HICON icon = LoadIconA(NULL, IDI_APPLICATION);
  HBRUSH background = (HBRUSH)GetStockObject(BLACK_BRUSH);
  WNDCLASSA windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = procedure;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = instance;
  windowClass.hIcon = icon;
  windowClass.hCursor = cursor;
  windowClass.hbrBackground = background;
  windowClass.lpszMenuName = NULL;
  windowClass.lpszClassName = className;
  // Registering the same class name twice for one instance fails, so a second such call returns
  // NULL.
  if (RegisterClassA(&windowClass) == 0) return NULL;
  return CreateWindowExA(0, className, title, style, x, y, width, height, NULL, NULL, instance,
                         NULL);
}

WindowPlacement PlaceMainWindow(int clientWidth, int clientHeight) {
  WindowPlacement placement;
  // With an edge of 2 and a dialog frame of 3, a client width of 400 gives 405, and on a
  // 1024-pixel screen x is 619 / 2 = 309.
  placement.width = GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CXDLGFRAME) + clientWidth;
  placement.height = GetSystemMetrics(SM_CYEDGE) + GetSystemMetrics(SM_CYDLGFRAME) +
                     GetSystemMetrics(SM_CYCAPTION) + clientHeight;
  // Integer division truncates toward zero, also for a screen smaller than the window.
  placement.x = (GetSystemMetrics(SM_CXSCREEN) - placement.width) / 2;
  placement.y = (GetSystemMetrics(SM_CYSCREEN) - placement.height) / 2;
  return placement;
}

// The loop's message, in static storage as the programs' working values are.
static MSG loopMessage;

int RunMessageLoop() {
  for (;;) {
    // The peek leaves the message queued for GetMessageA to take; on an empty queue WaitMessage
    // sleeps instead of spinning.
    if (!PeekMessageA(&loopMessage, NULL, 0, 0, PM_NOREMOVE)) {
      WaitMessage();
      continue;
    }
    if (GetMessageA(&loopMessage, NULL, 0, 0) == 0) return (int)loopMessage.wParam;
    TranslateMessage(&loopMessage);
    DispatchMessageA(&loopMessage);
  }
}
