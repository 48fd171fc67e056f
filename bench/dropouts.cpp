// The dropout figure's two ends, with the tests' own fixture song and WAV
// reading:
//   bench_dropouts song PATH SECONDS  writes a square-wave tone song of
//                                     SECONDS (then 0.2 s of silence)
//   bench_dropouts count WAV          the dropouts of the tone recorded in
//                                     WAV (2 ms frames 40 dB below it) as
//                                     RESULT lines
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/fixture_midi.h"
#include "tests/support/sound_stretches.h"

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "song") == 0) {
    // Silence after the tone longer than a stream holds at the server, so
    // a player that closes at the song's end has let the whole tone out.
    std::string bytes = ToneSong(atof(argv[3]), 0.5, 69);
    std::ofstream out(argv[2], std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return out.good() ? 0 : 1;
  }
  if (argc == 3 && strcmp(argv[1], "count") == 0) {
    std::ifstream in(argv[2], std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() <= 44) {
      fprintf(stderr, "bench_dropouts: no sound in %s\n", argv[2]);
      return 1;
    }
    Dropouts found = ToneDropouts(bytes);
    printf("RESULT tone_s %.3f\n", found.toneSeconds);
    printf("RESULT dropouts %d\n", found.count);
    printf("RESULT dropout_ms %.0f\n", found.totalMs);
    printf("RESULT dropout_longest_ms %.0f\n", found.longestMs);
    return 0;
  }
  fprintf(stderr, "usage: %s song PATH SECONDS | count WAV\n", argv[0]);
  return 2;
}
