// One save of sonrel_list in a process of its own, for the tests that end
// it from outside or run it as another user:
//   save_child TARGET ROWS [UID GID]
// fills the table with ROWS entries (the fixture's list of that length),
// drops to UID:GID when given, arms the kill shim when it is preloaded and
// presses OK with TARGET chosen (an overwrite answered yes). Exits 0 when
// the save went through, 3 when the error box showed; prints the number of
// file calls the save made when the shim counted them, and how long the
// press of OK took (the bench's figure).
#include <dlfcn.h>
#include <grp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "list_editor/editor_state.h"
#include "list_editor/list_editor.h"
#include "platform/testhooks.h"
#include "tests/system/faults/save_rows.h"
#include "tests/support/windows_path.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    fprintf(stderr, "usage: save_child TARGET ROWS [UID GID]\n");
    return 2;
  }
  if (argc == 5) {
    gid_t group = (gid_t)atol(argv[4]);
    if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid((uid_t)atol(argv[3])) != 0) {
      perror("save_child: dropping privileges");
      return 2;
    }
  }
  testhooks::ResetAll();
  if (OpenEditorWindow(NULL) == nullptr) return 2;
  testhooks::PumpMessages(0);
  int rows = atoi(argv[2]);
  for (int row = 0; row < rows && row < EDITOR_ROWS; row++) {
    std::string path = SaveRow(row);
    memcpy(EditorTable[row], path.c_str(), path.size() + 1);
  }
  testhooks::QueueDialogFile(WindowsPath(argv[1]));
  testhooks::QueueMessageBoxAnswer(IDYES);
  auto arm = (void (*)())dlsym(RTLD_DEFAULT, "sonrel_kill_arm");
  auto calls = (long (*)())dlsym(RTLD_DEFAULT, "sonrel_kill_calls");
  size_t boxes = testhooks::MessageBoxesShown().size();
  if (arm) arm();
  auto start = std::chrono::steady_clock::now();
  SendMessageA(mainWindow, WM_COMMAND, (WPARAM)ID_SAVE, 0);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  long made = calls ? calls() : -1;
  bool failed = false;
  std::vector<testhooks::MessageBoxRecord> shown = testhooks::MessageBoxesShown();
  for (size_t i = boxes; i < shown.size(); i++)
    if (shown[i].caption == "File Error") failed = true;
  if (made >= 0) printf("calls %ld\n", made);
  printf("seconds %.4f\n", seconds);
  fflush(stdout);
  _exit(failed ? 3 : 0);
}
