// The player shell's state: the song table, the state words, the buffers and
// the window handles, in static storage and used on the window thread only.
// The shell's parts and its tests read them through here; the engines never.
#pragma once

#include <stdint.h>

#include "common/ui_state.h"
#include "listfile/list_file.h"
#include "platform/win32.h"

struct PlaylistEntry {
  char path[LIST_PATH_SIZE];    // full path, NUL-terminated, in the 8-bit code page
  char title[LIST_TITLE_SIZE];  // the file name without its directory
};

// Values of playMode.
enum PlayMode { Off = 0, RepeatOne = 1, RepeatAll = 2, Random = 3 };

// Button command ids.
#define ID_PLAY 10
#define ID_STOP 20
#define ID_LOOP 30
#define ID_MIDI_OPEN 40
#define ID_LIST_OPEN 50

#define CURRENT_TITLE_SIZE 64
#define DIALOG_FILE_SIZE 256
#define DIALOG_FILE_TITLE_SIZE 64

extern PlaylistEntry entryTable[LIST_MAX_ENTRIES];
extern int entryCount;  // 0 to 512; the list box holds exactly this many items
extern int listLoaded;  // 1 after the first successful MIDI OPEN or LIST OPEN
extern int playing;     // 1 while a song is taken to be playing
extern int playMode;    // a PlayMode

extern char currentTitle[CURRENT_TITLE_SIZE];  // the status panel's title line
extern char dialogFile[DIALOG_FILE_SIZE];
extern char dialogFileTitle[DIALOG_FILE_TITLE_SIZE];

extern HINSTANCE playerInstance;
extern HWND mainWindow;  // stored once, before the window is shown
extern HWND buttons[5];  // PLAY, STOP, LOOP, MIDI OPEN, LIST OPEN
extern HWND listBox;
extern int UiState;  // common/ui_state.h
extern int engineStarted;  // players that start their engine at the first paint

// The program's variant and engine table, kept by OpenPlayerWindow.
struct PlayerVariant;
extern const PlayerVariant* shellVariant;

// Sets UiState, engineStarted and the four play-state words to 0.
void ClearPlayerState();

// The shell's pseudo-random generator: seeded once per run, then
// state = state * 22695477 + 1 per draw, yielding (state >> 16) & 0x7FFF.
extern uint32_t randomState;
void SeedRandom(uint32_t seed);
int NextRandom();
