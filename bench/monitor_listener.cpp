/*
 * A thread reads a record stream in small blocks, stamps each with the estimated time its first
 * frame was played, and appends it to a list behind a mutex. The two queries poll that list from
 * its start every 5 ms until their condition holds or the time runs out, so they can also be asked
 * about moments already past. StartListening has to succeed first: without the thread no blocks
 * arrive.
 */
#include "bench/monitor_listener.h"

#include <pulse/error.h>
#include <pulse/simple.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/bench_support.h"

namespace bench {
namespace {

constexpr int kBlockFrames = 64;  // 1.5 ms

struct Block {
  double at;  // when its first frame was played
  bool sound;
};

pa_simple* g_record = nullptr;
std::thread g_thread;
std::atomic<bool> g_run{false};
std::mutex g_lock;
std::vector<Block> g_blocks;

void Listen() {
  int16_t samples[2 * kBlockFrames];
  while (g_run.load()) {
    int error = 0;
    if (pa_simple_read(g_record, samples, sizeof samples, &error) < 0) break;
    double now = Now();
    pa_usec_t latency = pa_simple_get_latency(g_record, &error);
    if (latency == pa_usec_t(-1)) latency = 0;
    bool sound = false;
    for (int16_t s : samples) sound = sound || abs(int(s)) > kSilence;
    std::lock_guard<std::mutex> lock(g_lock);
    // The read returns once the block's last frame is in, so the block's own length comes off as
    // well as the latency: a read ending at 10.000 s with 20 ms latency gives about 9.9785 s.
    g_blocks.push_back(Block{now - double(latency) / 1e6 - double(kBlockFrames) / kSampleRate, sound});
  }
}

template <typename Check>
double Find(double seconds, Check check) {
  double until = Now() + seconds;
  while (Now() < until) {
    {
      std::lock_guard<std::mutex> lock(g_lock);
      double found = check();
      if (found >= 0) return found;
    }
    usleep(5000);
  }
  return -1;
}

}  // namespace

bool StartListening(const char* source) {
  pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(kSampleRate), 2};
  pa_buffer_attr attr;
  attr.maxlength = uint32_t(-1);
  attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
  // A frame is two 16-bit samples, 4 bytes, so this asks for 256-byte fragments; the server's
  // default could deliver far larger pieces at once.
  attr.fragsize = uint32_t(kBlockFrames * 4);
  int error = 0;
  g_record = pa_simple_new(nullptr, "bench", PA_STREAM_RECORD, source, "listener", &spec, nullptr,
                           &attr, &error);
  if (!g_record) {
    fprintf(stderr, "bench: cannot record %s: %s\n", source, pa_strerror(error));
    return false;
  }
  g_run.store(true);
  g_thread = std::thread(Listen);
  return true;
}

void StopListening() {
  g_run.store(false);
  // The thread uses g_record until its loop ends, so it is joined before the stream is freed.
  if (g_thread.joinable()) g_thread.join();
  if (g_record) pa_simple_free(g_record);
  g_record = nullptr;
}

double FirstSoundAfter(double from, double seconds) {
  return Find(seconds, [&] {
    for (const Block& b : g_blocks)
      if (b.at >= from && b.sound) return b.at;
    return -1.0;
  });
}

double SilenceAfter(double from, double quietSeconds, double seconds) {
  return Find(seconds, [&] {
    // A loud block restarts the run: for 0.5 s of quiet, with silence from 2.0, sound at 2.3 and
    // silence again from 2.4, the answer is 2.4, once a block at 2.9 is in.
    double quietSince = -1;
    for (const Block& b : g_blocks) {
      if (b.at < from) continue;
      if (b.sound) {
        quietSince = -1;
      } else {
        if (quietSince < 0) quietSince = b.at;
        if (b.at - quietSince >= quietSeconds) return quietSince;
      }
    }
    return -1.0;
  });
}

}  // namespace bench
