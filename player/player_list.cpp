// LIST OPEN: a list file chosen in an open dialog replaces the song table.
#include <string.h>

#include "common/list_open.h"
#include "player/player_shell.h"
#include "player/player_state.h"
#include "player/player_variant.h"

static OPENFILENAMEA listDialog;

// One complete path of the file: becomes the next entry and list box item.
static int StoreListEntry(void*, const char* path, int, int titleStart) {
  PlaylistEntry* entry = &entryTable[entryCount];
  lstrcpyA(entry->path, path);  // the reader hands over at most 511 bytes
  // A title of 256 bytes or more is cut for the list box and the panel; the
  // path stays whole.
  CopyTextCut(entry->title, LIST_TITLE_SIZE, path + titleStart);
  SendMessageA(listBox, LB_ADDSTRING, 0, (LPARAM)entry->title);
  entryCount = entryCount + 1;
  return entryCount >= LIST_MAX_ENTRIES;  // the table is full: stop reading
}

static void ClearSongTable() { entryCount = 0; }

void OpenList() {
  // The player's part: its dialog buffer, and every entry taken as it comes
  // until the table is full.
  ListOpenParts parts = {&UiState, mainWindow, listBox, &listDialog, dialogFile,
                         DIALOG_FILE_SIZE, ClearSongTable, StoreListEntry};
  if (RunListOpen(&parts) != LIST_OPEN_DONE) return;
  shellVariant->engine.Stop();
  listLoaded = 1;
  playing = 0;
  playMode = Off;
}
