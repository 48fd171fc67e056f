// The in-process figures of the list editor, driven through its own window
// procedure and the layer's test hooks, timed on the monotonic clock. Modes:
//   window          launch to the painted main window (runs itself again)
//   shutdown        WM_CLOSE to the end of the process (runs itself again)
//   lists LIST DIR  OPEN of a full list file and OK saving it into DIR, several times,
//                   then the layer's one-byte ReadFile alone on the same file
//   folders DIR N   ADD of a dialog's worth of songs and OK saving the list beside
//                   them, in a folder of N ASCII names (cafe 1.mid) and in one of N
//                   names code page 932 cannot spell (café 1.mid), several times
//   huge DIR        OPEN of a 256 MiB file with no NUL (made in DIR): how long a
//                   file far past any list holds the window
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "list_editor/editor_state.h"
#include "list_editor/list_editor.h"
#include "platform/linux/plat_text.h"
#include "platform/testhooks.h"

namespace {

char moduleInstance;

void Press(int id) { SendMessageA(mainWindow, WM_COMMAND, WPARAM(id), 0); }

bool OpenWindow() {
  if (OpenEditorWindow(reinterpret_cast<HINSTANCE>(&moduleInstance)) == NULL) {
    fprintf(stderr, "bench: no editor window\n");
    return false;
  }
  testhooks::PumpMessages(0);
  return true;
}

int CloseAndRun() {
  PostMessageA(mainWindow, WM_CLOSE, 0, 0);
  MSG message;
  while (GetMessageA(&message, NULL, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}

int Rows() {
  int rows = 0;
  while (rows < EDITOR_ROWS && EditorTable[rows][0] != 0) rows++;
  return rows;
}

long long HostFileSize(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? (long long)info.st_size : -1;
}

int Lists(const char* list, const char* dir) {
  if (!OpenWindow()) return 1;
  long long listSize = HostFileSize(list);
  for (int i = 0; i < 5; i++) {
    testhooks::QueueDialogFile(bench::WindowsPath(list));
    double began = bench::Now();
    Press(ID_OPEN);
    double opened = bench::Now();
    if (Rows() != EDITOR_ROWS) {
      fprintf(stderr, "bench: OPEN gave %d rows\n", Rows());
      return 1;
    }
    bench::Report("editor_open_ms", (opened - began) * 1000);
    std::string saved = std::string(dir) + "/saved_" + std::to_string(i) + ".snl";
    remove(saved.c_str());
    testhooks::QueueDialogFile(bench::WindowsPath(saved));
    began = bench::Now();
    Press(ID_SAVE);
    double took = bench::Now() - began;
    if (HostFileSize(saved) != listSize) {
      fprintf(stderr, "bench: OK saved %lld bytes of %lld\n", HostFileSize(saved), listSize);
      return 1;
    }
    bench::Report("editor_save_ms", took * 1000);
  }
  return CloseAndRun();
}

// A folder of `count` songs named `stem` and a number; false when it cannot be made.
bool MakeFolder(const std::string& folder, const std::string& stem, int count) {
  if (mkdir(folder.c_str(), 0755) != 0) return false;
  for (int i = 1; i <= count; i++) {
    std::string path = folder + "/" + stem + " " + std::to_string(i) + ".mid";
    FILE* file = fopen(path.c_str(), "wb");
    if (file == NULL) return false;
    fputs("MThd", file);
    fclose(file);
  }
  return true;
}

// The songs ADD takes at once: as many as the editor's dialog buffer holds.
const int kAddedAtOnce = 24;
const int kRuns = 5;

// ADD of kAddedAtOnce songs of `folder`, then OK saving the list into it,
// kRuns times; figures named editor_add_<kind>_ms and editor_save_<kind>_ms.
int AddAndSave(const std::string& folder, const std::string& stem, const char* kind) {
  std::string windowsFolder;
  if (!plat_text::HostPathToWindows(folder, &windowsFolder)) return 1;
  std::string addName = std::string("editor_add_") + kind + "_ms";
  std::string saveName = std::string("editor_save_") + kind + "_ms";
  std::string list = folder + "/list.snl";
  for (int run = 0; run < kRuns; run++) {
    std::vector<std::string> names;
    for (int i = 0; i < kAddedAtOnce; i++) {
      std::string name;
      std::string hostName = stem + " " + std::to_string(1 + run * kAddedAtOnce + i) + ".mid";
      if (!plat_text::HostNameToWindows(folder, hostName, &name)) {
        fprintf(stderr, "bench: no name for %s\n", hostName.c_str());
        return 1;
      }
      names.push_back(name);
    }
    int rowsBefore = Rows();
    testhooks::QueueDialogFiles(windowsFolder, names);
    double began = bench::Now();
    Press(ID_ADD);
    double took = bench::Now() - began;
    if (Rows() != rowsBefore + kAddedAtOnce) {
      fprintf(stderr, "bench: ADD in the %s folder gave %d rows of %d\n", kind, Rows() - rowsBefore,
              kAddedAtOnce);
      return 1;
    }
    bench::Report(addName.c_str(), took * 1000);

    bool existed = HostFileSize(list) >= 0;
    testhooks::QueueDialogFile(windowsFolder + "\\list.snl");
    if (existed) testhooks::QueueMessageBoxAnswer(IDYES);  // replace it
    began = bench::Now();
    Press(ID_SAVE);
    took = bench::Now() - began;
    if (HostFileSize(list) <= 0) {
      fprintf(stderr, "bench: OK saved nothing in the %s folder\n", kind);
      return 1;
    }
    bench::Report(saveName.c_str(), took * 1000);
  }
  return 0;
}

int Folders(const char* dir, int count) {
  std::string ascii = std::string(dir) + "/ascii", odd = std::string(dir) + "/odd";
  const std::string asciiStem = "cafe", oddStem = "caf\xC3\xA9";
  if (!MakeFolder(ascii, asciiStem, count) || !MakeFolder(odd, oddStem, count)) {
    fprintf(stderr, "bench: cannot make the folders in %s (they must not be there yet)\n", dir);
    return 1;
  }
  // Songs lie in their folder a while before the user comes to them; a
  // folder changed in the last seconds is looked at afresh for every name.
  sleep(4);
  if (!OpenWindow()) return 1;
  if (AddAndSave(ascii, asciiStem, "ascii") != 0 || AddAndSave(odd, oddStem, "odd") != 0) return 1;
  return CloseAndRun();
}

// The read the list readers make 262 144 times for a full list: one byte
// per ReadFile on a handle they hold alone, timed over the whole file.
int ByteReads(const char* list) {
  std::string path = bench::WindowsPath(list);
  for (int i = 0; i < 5; i++) {
    HANDLE file =
        CreateFileA(path.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
      fprintf(stderr, "bench: cannot open the list (%lu)\n", (unsigned long)GetLastError());
      return 1;
    }
    unsigned char byte;
    DWORD count = 0;
    long long reads = 0;
    double began = bench::Now();
    while (ReadFile(file, &byte, 1, &count, NULL) && count == 1) reads++;
    double took = bench::Now() - began;
    CloseHandle(file);
    if (reads != HostFileSize(list)) {
      fprintf(stderr, "bench: %lld one-byte reads of %lld bytes\n", reads, HostFileSize(list));
      return 1;
    }
    bench::Report("read_byte_ns", took * 1e9 / (double)reads);
  }
  return 0;
}

// OPEN of a 256 MiB file of path bytes and no NUL: no entry, and the reader
// stops where no list the format holds goes on.
int HugeOpen(const char* dir) {
  std::string huge = std::string(dir) + "/huge.snl";
  FILE* out = fopen(huge.c_str(), "wb");
  if (out == NULL) return 1;
  static char chunk[1 << 20];
  memset(chunk, 'x', sizeof chunk);
  for (int i = 0; i < 256; i++) fwrite(chunk, 1, sizeof chunk, out);
  if (fclose(out) != 0) return 1;
  if (!OpenWindow()) return 1;
  for (int i = 0; i < 3; i++) {
    testhooks::QueueDialogFile(bench::WindowsPath(huge));
    double began = bench::Now();
    Press(ID_OPEN);
    bench::Report("editor_open_huge_ms", (bench::Now() - began) * 1000);
  }
  remove(huge.c_str());
  return CloseAndRun();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string mode = argv[1];
  if (mode == "window" || mode == "shutdown") {
    bool shutdown = mode == "shutdown";
    for (int i = 0; i < 5; i++) {
      double seconds = bench::TimeChild(argv[0], shutdown ? "shutdown-child" : "window-child", shutdown);
      if (seconds < 0) return 1;
      bench::Report(shutdown ? "shutdown_ms" : "window_ms", seconds * 1000);
    }
    return 0;
  }
  if (mode == "window-child") {
    if (!OpenWindow() || !testhooks::IsVisible(mainWindow)) return 1;
    bench::Stamp();
    fflush(stdout);
    _exit(0);
  }
  if (mode == "shutdown-child") {
    if (!OpenWindow()) return 1;
    testhooks::PumpMessages(100);
    bench::Stamp();
    return CloseAndRun();
  }
  if (mode == "lists" && argc == 4) {
    int result = Lists(argv[2], argv[3]);
    return result != 0 ? result : ByteReads(argv[2]);
  }
  if (mode == "folders" && argc == 4) return Folders(argv[2], atoi(argv[3]));
  if (mode == "huge" && argc == 3) return HugeOpen(argv[2]);
  fprintf(stderr, "usage: %s window | shutdown | lists LIST DIR | folders DIR N | huge DIR\n", argv[0]);
  return 2;
}
