// Start-up, the main window procedure and the controls.
#include <time.h>

#include "common/main_window.h"
#include "player/player_shell.h"
#include "player/player_state.h"
#include "player/player_variant.h"
#include "player/status_panel.h"

#define CLIENT_WIDTH 360
#define CLIENT_HEIGHT 104
#define MAIN_WINDOW_STYLE (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX)
#define BUTTON_STYLE (WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON)
// LBS_NOINTEGRALHEIGHT keeps the list box at its full 104 pixels; without it the box would be
// shortened to a whole number of rows, leaving a strip below it uncovered.
#define LIST_BOX_STYLE (WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOINTEGRALHEIGHT)

struct ControlLayout {
  const char* className;
  const char* text;
  int id;
  int x;
  int y;
  int width;
  int height;
  DWORD style;
};

// The order matters: CreateControls stores the first five entries in buttons[] by position and the
// sixth in listBox. Both button rows end at x 192, where the list box starts, and its 168 pixels
// reach CLIENT_WIDTH.
static const ControlLayout controlLayouts[6] = {
    {"BUTTON", "PLAY", ID_PLAY, 0, 0, 64, 32, BUTTON_STYLE},
    {"BUTTON", "STOP", ID_STOP, 64, 0, 64, 32, BUTTON_STYLE},
    {"BUTTON", "LOOP", ID_LOOP, 128, 0, 64, 32, BUTTON_STYLE},
    {"BUTTON", "MIDI OPEN", ID_MIDI_OPEN, 0, 32, 96, 32, BUTTON_STYLE},
    {"BUTTON", "LIST OPEN", ID_LIST_OPEN, 96, 32, 96, 32, BUTTON_STYLE},
    {"LISTBOX", "", 0, 192, 0, 168, 104, LIST_BOX_STYLE},
};

static LRESULT CALLBACK PlayerWindowProc(HWND window, UINT message, WPARAM wParam,
                                         LPARAM lParam);

// The variant and the instance are stored before the window is created, because PlayerWindowProc
// reads shellVariant for the messages sent during creation and WM_CREATE needs playerInstance for
// the controls. NULL means that the window could not be made or that an engine started here
// failed; a failure at the first paint closes the window instead.
HWND OpenPlayerWindow(HINSTANCE instance, const PlayerVariant* variant) {
  shellVariant = variant;
  playerInstance = instance;
  ClearPlayerState();
  WindowPlacement placement = PlaceMainWindow(CLIENT_WIDTH, CLIENT_HEIGHT);
  HWND window = CreateMainWindow(instance, placement.x, placement.y, placement.width,
                                 placement.height, variant->className, variant->title,
                                 MAIN_WINDOW_STYLE, PlayerWindowProc);
  if (window == NULL) return NULL;
  mainWindow = window;
  if (!variant->startsEngineAtFirstPaint) {
    // Such an engine only learns the window its song ends go to.
    if (variant->engine.Start(mainWindow) != 0) {
      DestroyWindow(window);
      return NULL;
    }
  }
  ShowWindow(mainWindow, SW_SHOWDEFAULT);
  // A pending WM_PAINT is delivered here at once, ahead of the message loop, so an engine that
  // starts at the first paint is started from inside this call.
  UpdateWindow(mainWindow);
  return window;
}

int RunPlayer(HINSTANCE instance, const PlayerVariant* variant) {
  SeedRandom((uint32_t)time(NULL));
  if (OpenPlayerWindow(instance, variant) == NULL) return 0;
  return RunMessageLoop();
}

static void CreateControls(HWND window) {
  for (int i = 0; i < 6; i++) {
    const ControlLayout* layout = &controlLayouts[i];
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
  // The default handling comes first because it erases the background and marks the window as
  // painted. The panel is drawn through GetDC, which does neither: drawn earlier it could be
  // erased, and without this call WM_PAINT would keep coming.
  LRESULT result = DefWindowProcA(window, WM_PAINT, wParam, lParam);
  if (shellVariant->startsEngineAtFirstPaint && engineStarted == 0) {
    // Set before Start, so that a paint during the error box starts nothing.
    engineStarted = 1;
    if (shellVariant->engine.Start(mainWindow) != 0) {
      MessageBoxA(mainWindow, shellVariant->engine.setupErrorText, "setup error",
                  MB_OK | MB_ICONERROR);
      SendMessageA(mainWindow, WM_CLOSE, 0, 0);
    }
  }
  PaintStatusPanel();
  return result;
}

static LRESULT CALLBACK PlayerWindowProc(HWND window, UINT message, WPARAM wParam,
                                         LPARAM lParam) {
  // The engine supplies this message number at run time, so it cannot be a case label below.
  // IsSongEnd sorts out notifications that share the number but do not mean a finished song.
  if (message == shellVariant->engine.songEndMessage) {
    if (!shellVariant->engine.IsSongEnd(wParam)) return 0;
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
      // The engine is shut down while its window still exists; the default handling then destroys
      // the window, and WM_DESTROY ends the message loop.
      shellVariant->engine.Shutdown();
      return DefWindowProcA(window, message, wParam, lParam);
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_COMMAND:
      return HandlePlayerCommand(wParam);
  }
  return DefWindowProcA(window, message, wParam, lParam);
}
