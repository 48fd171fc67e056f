// The editor's start-up, its main window procedure and its controls.
#include "common/main_window.h"
#include "list_editor/editor_commands.h"
#include "list_editor/editor_state.h"
#include "list_editor/list_editor.h"

#define BUTTON_STYLE (WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON)
#define LIST_BOX_STYLE (WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOINTEGRALHEIGHT)
#define BUTTON_TOP 208
#define BUTTON_WIDTH 64
#define BUTTON_HEIGHT 32

struct ButtonLayout {
  const char* caption;
  int id;
};

// Left to right; the ids are the program's own, not in caption order.
static const ButtonLayout buttonLayouts[5] = {
    {"ADD", ID_ADD}, {"DEL", ID_DEL}, {"OK", ID_SAVE}, {"OPEN", ID_OPEN}, {"CLOSE", ID_CLOSE}};

static LRESULT CALLBACK EditorWindowProc(HWND window, UINT message, WPARAM wParam,
                                         LPARAM lParam);

HWND OpenEditorWindow(HINSTANCE instance) {
  editorInstance = instance;
  UiState = UI_NO_CONTROLS;
  WindowPlacement placement = PlaceMainWindow(EDITOR_CLIENT_WIDTH, EDITOR_CLIENT_HEIGHT);
  HWND window = CreateMainWindow(instance, placement.x, placement.y, placement.width,
                                 placement.height, EDITOR_CLASS_NAME, EDITOR_TITLE,
                                 EDITOR_WINDOW_STYLE, EditorWindowProc);
  if (window == NULL) return NULL;
  mainWindow = window;
  ShowWindow(mainWindow, SW_SHOWDEFAULT);
  UpdateWindow(mainWindow);
  return window;
}

int RunListEditor(HINSTANCE instance) {
  if (OpenEditorWindow(instance) == NULL) return 0;
  return RunMessageLoop();
}

static void CreateControls(HWND window) {
  listBox = CreateWindowExA(0, "LISTBOX", "", LIST_BOX_STYLE, 0, 0, EDITOR_CLIENT_WIDTH, 192,
                            window, (HMENU)0, editorInstance, NULL);
  for (int i = 0; i < 5; i++) {
    buttons[i] = CreateWindowExA(0, "BUTTON", buttonLayouts[i].caption, BUTTON_STYLE,
                                 i * BUTTON_WIDTH, BUTTON_TOP, BUTTON_WIDTH, BUTTON_HEIGHT, window,
                                 (HMENU)(INT_PTR)buttonLayouts[i].id, editorInstance, NULL);
  }
}

static void HandleCommand(WPARAM wParam) {
  // A command that arrives while a dialog or an error box is up is dropped.
  if (UiState != UI_READY) return;
  switch (LOWORD(wParam)) {
    case ID_ADD:
      AddFiles();
      break;
    case ID_DEL:
      DeleteCaretItem();
      break;
    case ID_SAVE:
      SaveList();
      break;
    case ID_OPEN:
      OpenListFile();
      break;
    case ID_CLOSE:
      // No question about an unsaved list: the default procedure destroys the window.
      SendMessageA(mainWindow, WM_CLOSE, 0, 0);
      break;
    default:
      break;
  }
}

static LRESULT CALLBACK EditorWindowProc(HWND window, UINT message, WPARAM wParam,
                                         LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      // The controls are made once per run.
      if (UiState != UI_NO_CONTROLS) return 0;
      CreateControls(window);
      UiState = UI_READY;
      return 0;
    case WM_CLOSE:
      // The close box during a save: the window stays until the save is over.
      if (HoldCloseWhileSaving()) return 0;
      return DefWindowProcA(window, message, wParam, lParam);
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_COMMAND:
      HandleCommand(wParam);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}
