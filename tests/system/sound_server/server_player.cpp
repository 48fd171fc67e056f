// A player as a child process of the sound server tests (built twice:
// server_player_v2 with the MCI engine, server_player_dm with the
// DirectMusic engine, whose main()s hand ServerPlayerMain their shell
// engine): the shell's own window procedure, headless, with the default
// system audio. It can be started without a privilege its parent
// has, which an in-process test cannot. Usage:
//   server_player LIST [--loop TIMES] [--stop-after SECONDS] [--stop-when FILE] [AGAIN_FILE]
// opens LIST through LIST OPEN, presses LOOP TIMES times (2: repeat all),
// presses PLAY and waits for the list's end;
// with --stop-after it presses STOP when the list has not ended after
// SECONDS ("STOPPED <seconds>"), with --stop-when once FILE appears (the
// test's own moment, whatever the start took); with AGAIN_FILE it then waits for that file
// to appear and presses PLAY once more, waiting for that song's end. Then
// it closes its window and runs the message loop to its end, as the program
// does. On standard output: "SONG <index> <seconds>" when a song starts (the
// monotonic clock), "END <seconds>" when the player stopped, "AGAIN
// <seconds>" at the second PLAY, and how long the window was held by each
// step: "HELD <open|play|stop|close> <milliseconds>".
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

void Held(const char* step, double since) {
  printf("HELD %s %.1f\n", step, (Now() - since) * 1000);
  fflush(stdout);
}

// A button pressed as a click does: the window procedure runs it to its end.
void Press(int id, const char* step) {
  double began = Now();
  PressCommand(id);
  if (step) Held(step, began);
}

int Caret() { return CaretIndex(); }

// Pumps messages until the player stops, or for `boundMs`, or until
// `stopFile` appears, saying when each song starts.
bool PlayToEnd(int boundMs = kBoundMs, const char* stopFile = nullptr) {
  int shown = -1;
  double until = Now() + boundMs / 1000.0;
  bool stopped = testhooks::PumpUntil(
      [&] {
        if (playing && Caret() != shown) {
          shown = Caret();
          printf("SONG %d %.4f\n", shown, Now());
          fflush(stdout);
        }
        return playing == 0 || Now() > until || (stopFile && access(stopFile, F_OK) == 0);
      },
      boundMs);
  if (playing) return false;
  printf("END %.4f\n", Now());
  fflush(stdout);
  return stopped && playing == 0;
}

}  // namespace

int ServerPlayerMain(int argc, char** argv, const ShellEngine& shell) {
  const char* list = argc >= 2 ? argv[1] : nullptr;
  const char* stopAfter = nullptr;
  const char* again = nullptr;
  const char* stopWhen = nullptr;
  int loops = 0;
  bool understood = list != nullptr;
  for (int i = 2; i < argc && understood; i++) {
    if (strcmp(argv[i], "--stop-after") == 0 && i + 1 < argc && !stopAfter)
      stopAfter = argv[++i];
    else if (strcmp(argv[i], "--stop-when") == 0 && i + 1 < argc && !stopWhen)
      stopWhen = argv[++i];
    else if (strcmp(argv[i], "--loop") == 0 && i + 1 < argc)
      loops = atoi(argv[++i]);
    else if (!again && argv[i][0] != '-')
      again = argv[i];
    else
      understood = false;
  }
  if (!understood) {
    fprintf(stderr, "usage: %s LIST [--loop TIMES] [--stop-after SECONDS] [--stop-when FILE] [AGAIN_FILE]\n",
            argv[0]);
    return 2;
  }
  double began = Now();
  if (OpenPlayerWindow(reinterpret_cast<HINSTANCE>(&moduleInstance), shell.variant) == NULL) {
    fprintf(stderr, "server_player: no player window\n");
    return 1;
  }
  Held("open", began);
  testhooks::PumpMessages(0);
  testhooks::QueueDialogFile(list);
  Press(ID_LIST_OPEN, nullptr);
  if (entryCount == 0) {
    fprintf(stderr, "server_player: the list %s gave no songs\n", list);
    return 1;
  }
  for (int i = 0; i < loops; i++) Press(ID_LOOP, nullptr);
  Press(ID_PLAY, "play");
  int result = 0;
  if (stopAfter || stopWhen) {
    if (!PlayToEnd(stopAfter ? int(atof(stopAfter) * 1000) : kBoundMs, stopWhen)) {
      Press(ID_STOP, "stop");
      printf("STOPPED %.4f\n", Now());
      fflush(stdout);
    }
  } else if (!PlayToEnd()) {
    result = 3;
  }
  if (again) {
    double until = Now() + kBoundMs / 1000.0;
    while (access(again, F_OK) != 0 && Now() < until) testhooks::PumpMessages(20);
    printf("AGAIN %.4f\n", Now());
    fflush(stdout);
    Press(ID_PLAY, "play");
    if (!PlayToEnd()) result = 3;
  }
  // Closed as the program closes: the message loop runs to its end.
  double closing = Now();
  PostMessageA(mainWindow, WM_CLOSE, 0, 0);
  MSG message;
  while (GetMessageA(&message, NULL, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  Held("close", closing);
  return result;
}
