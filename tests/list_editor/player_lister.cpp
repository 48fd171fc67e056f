// A player that loads one list file with LIST OPEN, as a user would, prints
// what its list box shows (one item a line, as hex of its code page 932
// bytes), then presses PLAY and prints what its engine started: "play " and
// the hex of the path MCI opened (sonrel_v2), or "segments " and how many
// segments were played (sonrel_dm). Built once per player (LISTER_DM picks
// sonrel_dm's shell).
// With two arguments, "list PATH" or "midi PATH": LIST OPEN or MIDI OPEN,
// answered with PATH, or from SONREL_DIALOG_ANSWERS when PATH is "-"; the
// play line then ends in the MCI open's result (sonrel_v2).
#include <stdio.h>

#include <string>

#include "platform/testhooks.h"
#include "player/player_shell.h"
#include "player/player_state.h"
#include "tests/support/player_shell_fixture.h"

#ifdef LISTER_DM
static const ShellEngine& listerShell = kDmShell;
#else
static const ShellEngine& listerShell = kV2Shell;
#endif

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  bool midi = argc == 3 && std::string(argv[1]) == "midi";
  const char* answer = argv[argc - 1];
  testhooks::ResetAll();  // keeps the MCI commands it prints
  HWND window = OpenPlayerWindow(NULL, listerShell.variant);
  if (window == NULL) return 3;
  testhooks::PumpMessages(0);
  if (!IsWindow(window)) return 4;  // the engine did not start
  if (std::string(answer) != "-") testhooks::QueueDialogFile(answer);
  SendMessageA(window, WM_COMMAND, midi ? ID_MIDI_OPEN : ID_LIST_OPEN, 0);
  testhooks::PumpMessages(0);
  if (!testhooks::MessageBoxesShown().empty()) return 5;
  for (const testhooks::ControlInfo& control : testhooks::ListControls(window)) {
    if (control.className != "LISTBOX") continue;
    for (const std::string& item : control.items) {
      for (unsigned char byte : item) printf("%02x", byte);
      printf("\n");
    }
  }
  SendMessageA(window, WM_COMMAND, ID_PLAY, 0);
  testhooks::PumpMessages(0);
#ifdef LISTER_DM
  printf("segments %d\n", testhooks::CallCount("PlaySegment"));
#else
  printf("play ");
  for (const testhooks::MciCommand& command : testhooks::MciCommands()) {
    if (command.message != MCI_OPEN) continue;
    for (unsigned char byte : command.elementName) printf("%02x", byte);
    if (argc == 3) printf(" %u", (unsigned)command.result);
  }
  printf("\n");
#endif
  SendMessageA(window, WM_CLOSE, 0, 0);
  return 0;
}
