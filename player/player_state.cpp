// Definitions of the shell's state; all zero at start.
#include "player/player_state.h"

// Holds the storage the shell's parts share, with a reset that clears the state words but leaves
// buffers and handles alone.
PlaylistEntry entryTable[LIST_MAX_ENTRIES];
int entryCount;
int listLoaded;
int playing;
int playMode;

char currentTitle[CURRENT_TITLE_SIZE];
char dialogFile[DIALOG_FILE_SIZE];
char dialogFileTitle[DIALOG_FILE_TITLE_SIZE];

HINSTANCE playerInstance;
HWND mainWindow;
HWND buttons[5];
HWND listBox;
int UiState;
int engineStarted;
const PlayerVariant* shellVariant;

void ClearPlayerState() {
  UiState = UI_NO_CONTROLS;
  engineStarted = 0;
  // The old entries' bytes stay in entryTable; a zero count retires them, and StoreListEntry then
  // writes from index 0 again.
  entryCount = 0;
  listLoaded = 0;
  playing = 0;
  playMode = Off;
}
