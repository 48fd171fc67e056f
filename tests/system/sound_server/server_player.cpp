// A player as a child process of the sound server tests (built twice:
// server_player_v2 with the MCI engine, server_player_dm with the
// DirectMusic engine, whose main()s hand ServerPlayerMain their shell
// engine): the shell's own window procedure, headless, with the default
// system audio. It can be started without a privilege its parent
// has, which an in-process test cannot. Usage:
//   server_player LIST [AGAIN_FILE | --stop-after SECONDS]
// opens LIST through LIST OPEN, presses PLAY and waits for the list's end;
// with AGAIN_FILE it then waits for that file to appear and presses PLAY
// once more, waiting for that song's end; with --stop-after it presses STOP
// when the list has not ended after SECONDS ("STOPPED <seconds>"). Then it closes its window and runs
// the message loop to its end, as the program does. On standard output:
// "SONG <index> <seconds>" when a song starts (the monotonic clock),
// "END <seconds>" when the player stopped, "AGAIN <seconds>" at the second
// PLAY.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "tests/system/sound_server/server_player.h"

#include "platform/testhooks.h"
#include "player/player_shell.h"
#include "player/player_state.h"

namespace {

const int kBoundMs = 120000;  // against a hang, not a speed check

char moduleInstance;

double Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void Press(int id) { PressCommand(id); }

int Caret() { return CaretIndex(); }

// Pumps messages until the player stops, or for `boundMs`, saying when
// each song starts.
bool PlayToEnd(int boundMs = kBoundMs) {
  int shown = -1;
  double until = Now() + boundMs / 1000.0;
  bool stopped = testhooks::PumpUntil(
      [&] {
        if (playing && Caret() != shown) {
          shown = Caret();
          printf("SONG %d %.4f\n", shown, Now());
          fflush(stdout);
        }
        return playing == 0 || Now() > until;
      },
      boundMs);
  if (playing) return false;
  printf("END %.4f\n", Now());
  fflush(stdout);
  return stopped && playing == 0;
}

}  // namespace

int ServerPlayerMain(int argc, char** argv, const ShellEngine& shell) {
  bool stopAfter = argc == 4 && strcmp(argv[2], "--stop-after") == 0;
  if (argc < 2 || argc > 4 || (argc == 4 && !stopAfter)) {
    fprintf(stderr, "usage: %s LIST [AGAIN_FILE | --stop-after SECONDS]\n", argv[0]);
    return 2;
  }
  if (OpenPlayerWindow(reinterpret_cast<HINSTANCE>(&moduleInstance), shell.variant) == NULL) {
    fprintf(stderr, "server_player: no player window\n");
    return 1;
  }
  testhooks::PumpMessages(0);
  testhooks::QueueDialogFile(argv[1]);
  Press(ID_LIST_OPEN);
  if (entryCount == 0) {
    fprintf(stderr, "server_player: the list %s gave no songs\n", argv[1]);
    return 1;
  }
  Press(ID_PLAY);
  int result = 0;
  if (stopAfter) {
    if (!PlayToEnd(int(atof(argv[3]) * 1000))) {
      Press(ID_STOP);
      printf("STOPPED %.4f\n", Now());
      fflush(stdout);
    }
  } else if (!PlayToEnd()) {
    result = 3;
  }
  if (argc == 3) {
    double until = Now() + kBoundMs / 1000.0;
    while (access(argv[2], F_OK) != 0 && Now() < until) testhooks::PumpMessages(20);
    printf("AGAIN %.4f\n", Now());
    fflush(stdout);
    Press(ID_PLAY);
    if (!PlayToEnd()) result = 3;
  }
  // Closed as the program closes: the message loop runs to its end.
  PostMessageA(mainWindow, WM_CLOSE, 0, 0);
  MSG message;
  while (GetMessageA(&message, NULL, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return result;
}
