// Start-up, the main window procedure and the controls.
#include <time.h>

#include "common/main_window.h"
#include "player/player_engine.h"
#include "player/player_shell.h"
#include "player/player_state.h"
#include "player/player_variant.h"
#include "player/status_panel.h"

#define CLIENT_WIDTH 360
#define CLIENT_HEIGHT 104
#define MAIN_WINDOW_STYLE 0x00CA0000  // caption, system menu, minimise box
#define BUTTON_STYLE 0x50000000       // child, visible, push button
#define LIST_BOX_STYLE 0x50200100     // child, visible, vertical scroll bar, no integral height

struct ControlSpec {
  const char* className;
  const char* text;
  int id;
  int x;
  int y;
  int width;
  int height;
  DWORD style;
};

static const ControlSpec controlSpecs[6] = {
    {"BUTTON", "PLAY", ID_PLAY, 0, 0, 64, 32, BUTTON_STYLE},
    {"BUTTON", "STOP", ID_STOP, 64, 0, 64, 32, BUTTON_STYLE},
    {"BUTTON", "LOOP", ID_LOOP, 128, 0, 64, 32, BUTTON_STYLE},
    {"BUTTON", "MIDI OPEN", ID_MIDI_OPEN, 0, 32, 96, 32, BUTTON_STYLE},
    {"BUTTON", "LIST OPEN", ID_LIST_OPEN, 96, 32, 96, 32, BUTTON_STYLE},
    {"LISTBOX", "", 0, 192, 0, 168, 104, LIST_BOX_STYLE},
};

HWND OpenPlayerWindow(HINSTANCE instance) {
  playerInstance = instance;
  ClearPlayerState();
  WindowPlacement placement = PlaceMainWindow(CLIENT_WIDTH, CLIENT_HEIGHT);
  HWND window = CreateMainWindow(instance, placement.x, placement.y, placement.width,
                                 placement.height, playerVariant.className, playerVariant.title,
                                 MAIN_WINDOW_STYLE);
  if (window == NULL) return NULL;
  mainWindow = window;
  ShowWindow(mainWindow, SW_SHOWDEFAULT);
  UpdateWindow(mainWindow);
  return window;
}

int RunPlayer(HINSTANCE instance) {
  SeedRandom((uint32_t)time(NULL));
  if (OpenPlayerWindow(instance) == NULL) return 0;
  return RunMessageLoop();
}

static void CreateControls(HWND window) {
  for (int i = 0; i < 6; i++) {
    const ControlSpec* layout = &controlSpecs[i];
    // The control id travels in the menu argument, as child windows take it.
    HWND control = CreateWindowExA(0, layout->className, layout->text, layout->style, layout->x,
                                   layout->y, layout->width, layout->height, window,
                                   (HMENU)(INT_PTR)layout->id, playerInstance, NULL);
    if (i < 5) {
      buttons[i] = control;
    } else {
      listBox = control;
    }
  }
}

static LRESULT Paint(HWND window, WPARAM wParam, LPARAM lParam) {
  LRESULT result = DefWindowProcA(window, WM_PAINT, wParam, lParam);
  if (playerVariant.startsEngineAtFirstPaint && engineStarted == 0) {
    // Set before Start, so that a paint during the error box starts nothing.
    engineStarted = 1;
    if (Start(mainWindow) != 0) {
      MessageBoxA(mainWindow, "Direct Music setup error", "setup error", MB_OK | MB_ICONERROR);
      SendMessageA(mainWindow, WM_CLOSE, 0, 0);
    }
  }
  PaintStatusPanel();
  return result;
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == playerVariant.songEndMessage) {
    if (playerVariant.songEndNeedsSuccess && wParam != MCI_NOTIFY_SUCCESSFUL) return 0;
    return HandleSongEnd();
  }
  switch (message) {
    case WM_CREATE:
      if (UiState != UI_NO_CONTROLS) return 0;  // the controls are made once per run
      CreateControls(window);
      UiState = UI_READY;
      return 0;
    case WM_PAINT:
      return Paint(window, wParam, lParam);
    case WM_CLOSE:
      Shutdown();
      return DefWindowProcA(window, message, wParam, lParam);
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_COMMAND:
      return HandlePlayerCommand(wParam);
  }
  return DefWindowProcA(window, message, wParam, lParam);
}
