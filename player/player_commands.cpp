// The five button commands, the play modes and what follows a song's end.
#include <string.h>

#include "common/file_dialog.h"
#include "player/player_shell.h"
#include "player/player_state.h"
#include "player/player_variant.h"
#include "player/status_panel.h"

static OPENFILENAMEA midiDialog;

// Starts entry `index`: selects it when the shell chose it itself, shows its
// title on the panel's title line and hands its path to the engine.
static void StartEntry(int index, int byUser, int selectIt) {
  if (selectIt) SendMessageA(listBox, LB_SETCURSEL, (WPARAM)index, 0);
  // currentTitle is shorter than a title: cut at a character boundary.
  CopyTextCut(currentTitle, CURRENT_TITLE_SIZE, entryTable[index].title);
  shellVariant->engine.PlayFile(entryTable[index].path, byUser);
}

static int CaretItem() { return (int)SendMessageA(listBox, LB_GETCARETINDEX, 0, 0); }

static void Play() {
  if (entryCount == 0) return;
  int index = CaretItem();
  if (index < 0 || index > LIST_MAX_ENTRIES - 1) return;
  if (playMode == Random) {
    StartEntry(NextRandom() % entryCount, 1, 1);
  } else {
    StartEntry(index, 1, 0);
  }
  if (listLoaded == 1) {
    playing = 1;
    PaintStatusPanel();
  }
}

static void StopCommand() {
  shellVariant->engine.Stop();
  playing = 0;
  playMode = Off;
}

static void Loop() {
  playMode = playMode + 1;
  if (entryCount <= 1 && playMode > RepeatOne) playMode = Off;
  if (entryCount >= 2 && playMode > Random) playMode = Off;
}

static void MidiOpen() {
  dialogFile[0] = 0;
  FillFileDialog(&midiDialog, mainWindow, "MIDI\0*.mid;*.midi;*.rmi\0All File\0*.*\0", dialogFile,
                 DIALOG_FILE_SIZE, OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST);
  midiDialog.lpstrFileTitle = dialogFileTitle;
  midiDialog.nMaxFileTitle = DIALOG_FILE_TITLE_SIZE;
  UiState = UI_DIALOG_UP;
  BOOL chosen = GetOpenFileNameA(&midiDialog);
  UiState = UI_READY;
  if (!chosen) return;
  // A dialog may fill the whole title buffer of a longer name without its
  // NUL; the title must end inside it before it is copied.
  EndTextInBuffer(dialogFileTitle, DIALOG_FILE_TITLE_SIZE);
  shellVariant->engine.Stop();
  listLoaded = 1;
  playing = 0;
  playMode = Off;
  entryCount = 1;
  lstrcpyA(entryTable[0].path, dialogFile);
  lstrcpyA(entryTable[0].title, dialogFileTitle);
  SendMessageA(listBox, LB_RESETCONTENT, 0, 0);
  SendMessageA(listBox, LB_ADDSTRING, 0, (LPARAM)dialogFileTitle);
  SendMessageA(listBox, LB_SETCURSEL, 0, 0);
}

LRESULT HandlePlayerCommand(WPARAM wParam) {
  if (UiState != UI_READY) return 0;  // a dialog or error box of a command is up
  switch ((unsigned)LOWORD(wParam)) {
    case ID_PLAY:
      Play();
      break;
    case ID_STOP:
      StopCommand();
      PaintStatusPanel();
      break;
    case ID_LOOP:
      Loop();
      PaintStatusPanel();
      break;
    case ID_MIDI_OPEN:
      MidiOpen();
      PaintStatusPanel();
      break;
    case ID_LIST_OPEN:
      OpenList();
      PaintStatusPanel();
      break;
  }
  return 0;
}

LRESULT HandleSongEnd() {
  // The next song follows the caret item, which the user may have moved.
  int caret;
  int next;
  switch (playMode) {
    case RepeatOne:
      shellVariant->engine.Replay();
      return 0;  // the panel already shows this song
    case RepeatAll:
      next = CaretItem() + 1;
      if (next >= entryCount) next = 0;
      StartEntry(next, 0, 1);
      break;
    case Random:
      StartEntry(NextRandom() % entryCount, 0, 1);
      break;
    default:
      if (entryCount <= 1) {
        shellVariant->engine.Stop();
        playing = 0;
        break;
      }
      caret = CaretItem();
      if (caret + 1 < entryCount) {
        StartEntry(caret + 1, 0, 1);
        break;
      }
      playing = 0;
      if (!shellVariant->keepsEngineAtListEnd) shellVariant->engine.Stop();
      break;
  }
  PaintStatusPanel();
  return 0;
}
