// The figures for hostile songs and songs at the size limit, ours beside
// FluidSynth's own player on the same synthesizer and soundfont:
//   hostile_bench open ours|fluid FILE   open of FILE: seconds, and the peak
//                                        RSS above the idle program (MB)
//   hostile_bench stop ours|fluid NAME   while the hostile song NAME plays:
//                                        STOP until silence, and close (ms)
// Each run is a process of its own (the peak RSS is the process's). Results
// as "RESULT name value" lines.
#include <fcntl.h>
#include <fluidsynth.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/plat_sound.h"
#include "platform/linux/sound/sequencer.h"
#include "platform/linux/sound/song.h"
#include "tests/platform/linux/sound/hostile_songs.h"

namespace {

using Clock = std::chrono::steady_clock;
const char* kSoundfont = "/usr/share/sounds/sf2/default-GM.sf2";
// A figure past this is a hang: the bench reports the bound and goes on.
constexpr double kGiveUpSeconds = 60;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// VmRSS or VmHWM of this process, in MB.
double StatusMb(const char* field) {
  FILE* f = fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  double mb = -1;
  size_t n = strlen(field);
  while (fgets(line, sizeof line, f))
    if (strncmp(line, field, n) == 0) mb = atof(line + n + 1) / 1024.0;
  fclose(f);
  return mb;
}

// The peak so far starts again from now (Linux 4.0 and later).
void ResetPeak() {
  int fd = open("/proc/self/clear_refs", O_WRONLY);
  if (fd >= 0) {
    if (write(fd, "5", 1) != 1) perror("clear_refs");
    close(fd);
  }
}

bool ReadFile(const char* path, std::vector<uint8_t>* bytes) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) return false;
  struct stat info;
  if (fstat(fd, &info) != 0) {
    close(fd);
    return false;
  }
  bytes->resize(size_t(info.st_size));
  size_t done = 0;
  while (done < bytes->size()) {
    ssize_t got = read(fd, bytes->data() + done, bytes->size() - done);
    if (got <= 0) break;
    done += size_t(got);
  }
  close(fd);
  return done == bytes->size();
}

void Result(const char* name, double value) { printf("RESULT %s %.4f\n", name, value); }

// ------------------------------------------------------------------ ours
// As the MCI sequencer opens a song: the file read whole, parsed, let go.
int OpenOurs(const char* path) {
  setenv("SONREL_AUDIO", "none", 1);
  if (plat_sound::OpenOutput() != 0) return 1;
  ResetPeak();
  double idle = StatusMb("VmRSS:");
  Clock::time_point start = Clock::now();
  plat_sound::Song* song = nullptr;
  {
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, &bytes)) return 1;
    if (plat_sound::ParseSong(bytes.data(), bytes.size(), &song) != plat_sound::kParseOk) return 1;
  }
  double seconds = Since(start);
  Result("open_s", seconds);
  Result("open_peak_above_idle_mb", StatusMb("VmHWM:") - idle);
  plat_sound::FreeSong(song);
  plat_sound::CloseOutput();
  return 0;
}

int StopOurs(const hostile::HostileSong& kind) {
  setenv("SONREL_AUDIO", "none", 1);
  hostile::Bytes bytes = kind.make();
  plat_sound::Song* song = nullptr;
  if (plat_sound::ParseSong(bytes.data(), bytes.size(), &song) != plat_sound::kParseOk) return 1;
  bytes = hostile::Bytes();
  if (plat_sound::OpenOutput() != 0) return 1;
  auto playAWhile = [&] {
    int id = plat_sound::Play(song, nullptr, nullptr);
    uint64_t until = plat_sound::SeqRenderedFrames() + uint64_t(0.3 * plat_sound::kSampleRate);
    while (plat_sound::SeqRenderedFrames() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return id;
  };
  int id = playAWhile();
  Clock::time_point start = Clock::now();
  plat_sound::Stop(id);  // returns once its silence reaches every later block
  Result("stop_ms", Since(start) * 1000);
  playAWhile();
  start = Clock::now();
  plat_sound::CloseOutput();
  Result("close_ms", Since(start) * 1000);
  plat_sound::FreeSong(song);
  return 0;
}

// ------------------------------------------------------------------ FluidSynth's player
// The synth rendered in real time in 256-frame blocks on a thread of its
// own, as an audio driver would: the player runs inside these renders.
struct FluidRig {
  fluid_settings_t* settings = new_fluid_settings();
  fluid_synth_t* synth = nullptr;
  fluid_player_t* player = nullptr;
  std::thread renderer;
  std::atomic<bool> run{true};
  std::atomic<uint64_t> blocksDone{0};
  std::atomic<uint64_t> frames{0};

  bool Start() {
    fluid_settings_setnum(settings, "synth.sample-rate", plat_sound::kSampleRate);
    synth = new_fluid_synth(settings);
    if (!synth || fluid_synth_sfload(synth, kSoundfont, 1) == FLUID_FAILED) return false;
    renderer = std::thread([this] {
      static float left[256], right[256];
      Clock::time_point origin = Clock::now();
      while (run.load()) {
        fluid_synth_write_float(synth, 256, left, 0, 1, right, 0, 1);
        frames += 256;
        blocksDone++;
        auto due = origin + std::chrono::microseconds(frames.load() * 1000000 / plat_sound::kSampleRate);
        if (due > Clock::now()) std::this_thread::sleep_until(due);
        else if (Clock::now() - due > std::chrono::milliseconds(200)) origin = Clock::now(), frames = 0;
      }
    });
    return true;
  }
  // Waits until a block that began after now has been rendered: from then
  // on what was asked for is heard.
  double WaitNextBlock(Clock::time_point start) {
    uint64_t seen = blocksDone.load();
    while (blocksDone.load() < seen + 2 && Since(start) < kGiveUpSeconds)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    return Since(start);
  }
  void Finish() {
    run = false;
    if (renderer.joinable()) renderer.join();
    if (player) delete_fluid_player(player);
    if (synth) delete_fluid_synth(synth);
    delete_fluid_settings(settings);
  }
};

int OpenFluid(const char* path) {
  FluidRig rig;
  if (!rig.Start()) return 1;
  ResetPeak();
  double idle = StatusMb("VmRSS:");
  Clock::time_point start = Clock::now();
  rig.player = new_fluid_player(rig.synth);
  fluid_player_add(rig.player, path);
  fluid_player_play(rig.player);
  // Loaded once it knows the song's length.
  while (fluid_player_get_total_ticks(rig.player) <= 0 && Since(start) < kGiveUpSeconds &&
         fluid_player_get_status(rig.player) == FLUID_PLAYER_PLAYING)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  Result("open_s", Since(start));
  Result("open_peak_above_idle_mb", StatusMb("VmHWM:") - idle);
  fluid_player_stop(rig.player);
  rig.Finish();
  return 0;
}

int StopFluid(const hostile::HostileSong& kind, const char* scratch) {
  std::string path = std::string(scratch) + "/hostile_" + kind.name + ".mid";
  {
    hostile::Bytes bytes = kind.make();
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) return 1;
    fclose(f);
  }
  FluidRig rig;
  if (!rig.Start()) return 1;
  auto playAWhile = [&] {
    rig.player = new_fluid_player(rig.synth);
    fluid_player_add(rig.player, path.c_str());
    fluid_player_play(rig.player);
    uint64_t until = rig.frames.load() + uint64_t(0.3 * plat_sound::kSampleRate);
    Clock::time_point start = Clock::now();
    while (rig.frames.load() < until && Since(start) < kGiveUpSeconds)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  playAWhile();
  Clock::time_point start = Clock::now();
  fluid_player_stop(rig.player);
  fluid_synth_all_sounds_off(rig.synth, -1);
  Result("stop_ms", rig.WaitNextBlock(start) * 1000);
  delete_fluid_player(rig.player);
  rig.player = nullptr;
  playAWhile();
  start = Clock::now();
  // Closing: the player stopped and gone, and the renderer with it (which
  // first finishes the block it is in).
  fluid_player_stop(rig.player);
  rig.Finish();
  Result("close_ms", Since(start) * 1000);
  unlink(path.c_str());
  return 0;
}

const hostile::HostileSong* Named(const char* name) {
  for (size_t i = 0; i < hostile::kHostileSongCount; i++)
    if (strcmp(hostile::kHostileSongs[i].name, name) == 0) return &hostile::kHostileSongs[i];
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && strcmp(argv[1], "open") == 0) {
    return strcmp(argv[2], "fluid") == 0 ? OpenFluid(argv[3]) : OpenOurs(argv[3]);
  }
  if (argc >= 4 && strcmp(argv[1], "stop") == 0 && Named(argv[3])) {
    const char* scratch = argc >= 5 ? argv[4] : "/tmp";
    return strcmp(argv[2], "fluid") == 0 ? StopFluid(*Named(argv[3]), scratch) : StopOurs(*Named(argv[3]));
  }
  if (argc >= 3 && strcmp(argv[1], "write") == 0) {  // write FILE: the size-limit song
    hostile::Bytes bytes = hostile::AtTheSizeLimit();
    FILE* f = fopen(argv[2], "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) return 1;
    return fclose(f) == 0 ? 0 : 1;
  }
  fprintf(stderr, "usage: hostile_bench open ours|fluid FILE | stop ours|fluid NAME [SCRATCH] | write FILE\n");
  return 2;
}
