// The in-process figures of a player (built twice: bench_player_v2 with the
// MCI engine, bench_player_dm with the DirectMusic engine), driven through
// the shell's own window procedure and the layer's test hooks, timed on the
// monotonic clock. Modes:
//   window             launch to the first painted status panel (runs itself again)
//   shutdown           WM_CLOSE while a song plays to the end of the process
//   play SONG          plays SONG to its end and closes (run under /usr/bin/time)
//   sound BLIP WAV     PLAY to the first sound in the WAV sink's file
//                      (SONREL_AUDIO=wav:WAV), cold and again after STOP
//   gaps MODE DIR WAV  the silence between songs in the WAV file, MODE off,
//                      repeatall or repeatone, songs DIR/blip.mid and a copy
//   listload LIST      LIST OPEN of a list file, several times
//   server BLIP        through PulseAudio (the default system audio): PLAY to
//                      the first sound the server plays and STOP to its
//                      silence, heard on the monitor "out.monitor"; and
//                      PLAY once the stream has rested (corked)
//   unanswered BLIP    how long the window is held by its start, PLAY and
//                      STOP while the sound server takes the connection and
//                      never answers (a socket of its own, never accepted)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "apps/player_bindings.h"
#include "bench/bench_support.h"
#include "bench/monitor_listener.h"
#include "platform/testhooks.h"
#include "player/player_shell.h"
#include "player/player_state.h"
#include "player/player_variant.h"
#include "player/status_panel.h"

// The program's own binding (apps/), the one it is built with.
#ifdef BENCH_PLAYER_DM
static const PlayerVariant& benchVariant = sonrelDmVariant;
#define PLAYER_NAME "dm"
#else
static const PlayerVariant& benchVariant = sonrelV2Variant;
#define PLAYER_NAME "v2"
#endif

namespace {

char moduleInstance;
HINSTANCE Instance() { return reinterpret_cast<HINSTANCE>(&moduleInstance); }

void Press(int id) { SendMessageA(mainWindow, WM_COMMAND, WPARAM(id), 0); }

// The shell's own message loop after a close, as WinMain runs it.
int CloseAndRun() {
  PostMessageA(mainWindow, WM_CLOSE, 0, 0);
  MSG message;
  while (GetMessageA(&message, NULL, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}

bool OpenWindow() {
  if (OpenPlayerWindow(Instance(), &benchVariant) == NULL) {
    fprintf(stderr, "bench: no player window\n");
    return false;
  }
  testhooks::PumpMessages(0);
  return true;
}

bool OpenMidi(const std::string& hostPath) {
  testhooks::QueueDialogFile(bench::WindowsPath(hostPath));
  Press(ID_MIDI_OPEN);
  return entryCount == 1;
}

// The status panel is painted once its mode text lit some pixels on the black.
bool PanelPainted() {
  for (int y = PANEL_Y; y < PANEL_Y + PANEL_HEIGHT; y++)
    for (int x = PANEL_X; x < PANEL_X + PANEL_WIDTH; x++) {
      COLORREF colour = testhooks::ReadPixel(mainWindow, x, y);
      if (colour != CLR_INVALID && (colour & 0xFFFFFF) != 0) return true;
    }
  return false;
}

int WindowChild() {
  if (!OpenWindow()) return 1;
  if (!PanelPainted()) {
    fprintf(stderr, "bench: the status panel is not painted\n");
    return 1;
  }
  bench::Stamp();
  // The figure is taken; the engine's shutdown is timed on its own.
  fflush(stdout);
  _exit(0);
}

int ShutdownChild(const char* song) {
  if (!OpenWindow() || !OpenMidi(song)) return 1;
  Press(ID_PLAY);
  testhooks::PumpMessages(300);
  bench::Stamp();
  return CloseAndRun();
}

int Play(const char* song) {
  if (!OpenWindow() || !OpenMidi(song)) return 1;
  Press(ID_PLAY);
  // Off with one song: the shell stops at its end.
  double began = bench::Now();
  // The shell's own message loop, as users run it: it sleeps until the
  // song's end arrives as a message (a poll here would add its own wakes
  // to the figure).
  MSG message;
  while (playing != 0 && GetMessageA(&message, NULL, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  bench::Report("played_seconds", bench::Now() - began);
  return CloseAndRun();
}

// Seconds from PLAY until the sink's file holds a sample above silence
// beyond what it held at `fromFrame`; the frame count goes to *atFrame.
double TimeToSound(const std::string& wav, size_t fromFrame, size_t* atFrame) {
  double pressed = bench::Now();
  Press(ID_PLAY);
  while (bench::Now() - pressed < 5) {
    std::vector<uint16_t> levels = bench::WavLevels(wav);
    for (size_t i = fromFrame; i < levels.size(); i++)
      if (levels[i] > bench::kSilence) {
        *atFrame = i;
        return bench::Now() - pressed;
      }
    testhooks::PumpMessages(0);
  }
  return -1;
}

int Sound(const char* blip, const char* wav) {
  if (!OpenWindow() || !OpenMidi(blip)) return 1;
  // A user's first PLAY comes a while after the window is up (here a
  // song was chosen too): the layer's own start-up work may run meanwhile.
  testhooks::PumpMessages(500);
  size_t at = 0;
  double cold = TimeToSound(wav, 0, &at);
  if (cold < 0) return 1;
  bench::Report("sound_cold_ms", cold * 1000);
  for (int i = 0; i < 5; i++) {
    Press(ID_STOP);
    testhooks::PumpMessages(150);  // the release of the stopped note is gone
    size_t from = bench::WavLevels(wav).size();
    double again = TimeToSound(wav, from, &at);
    if (again < 0) return 1;
    bench::Report("sound_ms", again * 1000);
  }
  return CloseAndRun();
}

// Where each song's sound starts: the first sound of the file, then for
// each next song the first sound after the previous song's end that follows
// a millisecond of silence (the end's release dies within that; a held note
// dips near silence for less).
std::vector<size_t> Onsets(const std::vector<uint16_t>& levels, double songSeconds) {
  std::vector<size_t> onsets;
  const size_t kQuiet = bench::kSampleRate / 1000;
  size_t i = 0;
  while (i < levels.size() && levels[i] <= bench::kSilence) i++;
  while (i < levels.size()) {
    onsets.push_back(i);
    i += size_t(songSeconds * bench::kSampleRate);
    size_t quiet = 0;
    for (; i < levels.size(); i++) {
      if (levels[i] > bench::kSilence && quiet >= kQuiet) break;
      quiet = levels[i] > bench::kSilence ? 0 : quiet + 1;
    }
  }
  return onsets;
}

int Gaps(const char* mode, const char* dir, const char* wav) {
  const double kSongSeconds = 1.0;  // blip.mid's length, its sound cut at its end
  std::string songs[2] = {std::string(dir) + "/blip.mid", std::string(dir) + "/blip2.mid"};
  int loops = 0;
  int songCount = 2;
  if (strcmp(mode, "repeatone") == 0) {
    loops = 1;
    songCount = 1;
  } else if (strcmp(mode, "repeatall") == 0) {
    loops = 2;
  } else if (strcmp(mode, "off") != 0) {
    fprintf(stderr, "bench: no play mode %s\n", mode);
    return 2;
  }
  std::string list;
  for (int i = 0; i < songCount; i++) list += bench::WindowsPath(songs[i]) + std::string(1, '\0');
  std::string listPath = std::string(dir) + "/gaps_" + PLAYER_NAME + "_" + mode + ".snl";
  FILE* file = fopen(listPath.c_str(), "wb");
  if (!file || fwrite(list.data(), 1, list.size(), file) != list.size() || fclose(file) != 0) return 1;
  if (!OpenWindow()) return 1;
  testhooks::QueueDialogFile(bench::WindowsPath(listPath));
  Press(ID_LIST_OPEN);
  if (entryCount != songCount) return 1;
  for (int i = 0; i < loops; i++) Press(ID_LOOP);
  Press(ID_PLAY);
  // Off ends after the second song; the repeating modes play five songs.
  testhooks::PumpUntil([] { return playing == 0; }, loops == 0 ? 4000 : 5300);
  Press(ID_STOP);
  std::vector<size_t> onsets = Onsets(bench::WavLevels(wav), kSongSeconds);
  if (onsets.size() < 2) {
    fprintf(stderr, "bench: %zu songs heard\n", onsets.size());
    return 1;
  }
  char name[64];
  snprintf(name, sizeof name, "gap_%s_ms", mode);
  for (size_t i = 1; i < onsets.size(); i++) {
    double gap = (double(onsets[i] - onsets[i - 1]) / bench::kSampleRate - kSongSeconds) * 1000;
    bench::Report(name, gap);
  }
  return CloseAndRun();
}

int ListLoad(const char* listHostPath) {
  if (!OpenWindow()) return 1;
  for (int i = 0; i < 5; i++) {
    testhooks::QueueDialogFile(bench::WindowsPath(listHostPath));
    double began = bench::Now();
    Press(ID_LIST_OPEN);
    double took = bench::Now() - began;
    if (entryCount != LIST_MAX_ENTRIES) {
      fprintf(stderr, "bench: the list gave %d songs\n", entryCount);
      return 1;
    }
    bench::Report("list_open_ms", took * 1000);
  }
  return CloseAndRun();
}

int Server(const char* blip) {
  if (!OpenWindow() || !OpenMidi(blip)) return 1;
  if (!bench::StartListening("out.monitor")) return 1;
  testhooks::PumpMessages(300);
  int result = 0;
  for (int i = 0; i < 6 && result == 0; i++) {
    double pressed = bench::Now();
    Press(ID_PLAY);
    double heard = bench::FirstSoundAfter(pressed, 5);
    if (heard < 0) {
      fprintf(stderr, "bench: no sound came through the server\n");
      result = 1;
      break;
    }
    bench::Report(i == 0 ? "server_sound_cold_ms" : "server_sound_ms", (heard - pressed) * 1000);
    testhooks::PumpMessages(400);  // the blip sounds on
    double stopped = bench::Now();
    Press(ID_STOP);
    double quiet = bench::SilenceAfter(stopped, 0.1, 5);
    if (quiet < 0) {
      fprintf(stderr, "bench: the server never went silent after STOP\n");
      result = 1;
      break;
    }
    bench::Report("server_stop_ms", (quiet - stopped) * 1000);
    testhooks::PumpMessages(300);
  }
  // Idle for longer than the stream waits before it rests: PLAY wakes it.
  for (int i = 0; i < 3 && result == 0; i++) {
    testhooks::PumpMessages(3000);
    double pressed = bench::Now();
    Press(ID_PLAY);
    double heard = bench::FirstSoundAfter(pressed, 5);
    if (heard < 0) {
      fprintf(stderr, "bench: no sound came through the server after a rest\n");
      result = 1;
      break;
    }
    bench::Report("server_sound_rested_ms", (heard - pressed) * 1000);
    testhooks::PumpMessages(400);
    Press(ID_STOP);
  }
  bench::StopListening();
  CloseAndRun();
  return result;
}

int Unanswered(const char* blip) {
  char dir[] = "/tmp/sonrel-bench-mute-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string path = std::string(dir) + "/native";
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 16) != 0)
    return 1;
  setenv("PULSE_SERVER", ("unix:" + path).c_str(), 1);
  unsetenv("SONREL_AUDIO");
  double began = bench::Now();
  bool opened = OpenWindow();
  bench::Report("unanswered_start_ms", (bench::Now() - began) * 1000);
  int result = opened && OpenMidi(blip) ? 0 : 1;
  // As in the other modes, the first PLAY comes a while after the window.
  if (result == 0) testhooks::PumpMessages(500);
  for (int i = 0; i < 3 && result == 0; i++) {
    began = bench::Now();
    Press(ID_PLAY);
    // sonrel_v2's first PLAY opens the output.
    bench::Report(i == 0 ? "unanswered_first_play_ms" : "unanswered_play_ms", (bench::Now() - began) * 1000);
    testhooks::PumpMessages(300);
    began = bench::Now();
    Press(ID_STOP);
    bench::Report("unanswered_stop_ms", (bench::Now() - began) * 1000);
    testhooks::PumpMessages(300);
  }
  if (opened) CloseAndRun();
  // The socket stays listened to until the process ends: the output, closed
  // at exit, would take a closed one for a server that went away.
  unlink(path.c_str());
  rmdir(dir);
  return result;
}

int Usage(const char* self) {
  fprintf(stderr, "usage: %s window | shutdown SONG | play SONG | sound BLIP WAV | gaps MODE DIR WAV | listload LIST | server BLIP | unanswered BLIP\n",
          self);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage(argv[0]);
  std::string mode = argv[1];
  if (mode == "window") {
    for (int i = 0; i < 5; i++) {
      double seconds = bench::TimeChild(argv[0], "window-child", false);
      if (seconds < 0) return 1;
      bench::Report("window_ms", seconds * 1000);
    }
    return 0;
  }
  if (mode == "window-child") return WindowChild();
  if (mode == "shutdown" && argc == 3) {
    setenv("BENCH_SONG", argv[2], 1);
    for (int i = 0; i < 3; i++) {
      double seconds = bench::TimeChild(argv[0], "shutdown-child", true);
      if (seconds < 0) return 1;
      bench::Report("shutdown_ms", seconds * 1000);
    }
    return 0;
  }
  if (mode == "shutdown-child") return ShutdownChild(getenv("BENCH_SONG"));
  if (mode == "play" && argc == 3) return Play(argv[2]);
  if (mode == "sound" && argc == 4) return Sound(argv[2], argv[3]);
  if (mode == "gaps" && argc == 5) return Gaps(argv[2], argv[3], argv[4]);
  if (mode == "listload" && argc == 3) return ListLoad(argv[2]);
  if (mode == "server" && argc == 3) return Server(argv[2]);
  if (mode == "unanswered" && argc == 3) return Unanswered(argv[2]);
  return Usage(argv[0]);
}
