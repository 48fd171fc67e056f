// Our sequencer and synthesizer rendering a song as fast as they can, with
// no output and no clock: the cost of the synthesis itself, to set beside
// FluidSynth's own offline render and beside our real-time players.
// With "paced" the same loop sleeps until each block's time has passed, as
// a real-time renderer does: the difference is what the pace itself costs.
// Usage: bench_render_offline SONG [FRAMES_PER_BLOCK [paced]]
// Prints "RESULT cpu_per_audio_s X" and the audio seconds rendered.
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/plat_sound.h"
#include "platform/linux/sound/sequencer.h"
#include "platform/linux/sound/song.h"
#include "platform/linux/sound/synth.h"

namespace {

double CpuSeconds() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s SONG [FRAMES_PER_BLOCK]\n", argv[0]);
    return 2;
  }
  int block = argc > 2 ? atoi(argv[2]) : 256;
  if (block < 1 || block > 10 * plat_sound::kSampleRate) block = 256;
  bool paced = argc > 3 && std::string(argv[3]) == "paced";
  FILE* file = fopen(argv[1], "rb");
  if (!file) {
    perror(argv[1]);
    return 1;
  }
  std::vector<uint8_t> data;
  int c;
  while ((c = fgetc(file)) != EOF) data.push_back(uint8_t(c));
  fclose(file);
  plat_sound::Song* song = nullptr;
  if (plat_sound::ParseSong(data.data(), data.size(), &song) != plat_sound::kParseOk) {
    fprintf(stderr, "bench: %s is not a song we can play\n", argv[1]);
    return 1;
  }
  double began = CpuSeconds();
  fluid_synth_t* synth = plat_sound::SynthCreate();
  if (!synth) return 1;
  plat_sound::SeqAttach(synth);
  plat_sound::SeqWarmUp();
  int id = plat_sound::Play(song, nullptr, nullptr);
  std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
  uint64_t frames = 0;
  auto start = std::chrono::steady_clock::now();
  while (plat_sound::IsPlaying(id)) {
    if (paced)
      std::this_thread::sleep_until(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                std::chrono::duration<double>(double(frames + uint64_t(block)) /
                                                                              plat_sound::kSampleRate)));
    plat_sound::SeqRender(left.data(), right.data(), block, nullptr, nullptr);
    frames += uint64_t(block);
  }
  double cpu = CpuSeconds() - began;
  double audio = double(frames) / plat_sound::kSampleRate;
  printf("RESULT audio_seconds %.3f\nRESULT cpu_per_audio_s %.4f\n", audio, cpu / audio);
  plat_sound::SeqDetach();
  plat_sound::SynthDestroy();
  plat_sound::FreeSong(song);
  return 0;
}
