// RIFF RMID unwrapping: the input is always presented as the inside of a RIFF
// file whose declared sizes the fuzzer also controls, so that the wrapper's
// bounds checks are what gets exercised.
#include <string.h>

#include <vector>

#include "platform/linux/plat_sound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  // The first 8 bytes are the RIFF size and the data chunk's size, as given.
  std::vector<uint8_t> file = {'R', 'I', 'F', 'F', data[0], data[1], data[2], data[3],
                               'R', 'M', 'I', 'D', 'd', 'a', 't', 'a',
                               data[4], data[5], data[6], data[7]};
  file.insert(file.end(), data + 8, data + size);
  plat_sound::Song* song = nullptr;
  if (plat_sound::ParseSong(file.data(), file.size(), &song) == plat_sound::kParseOk)
    plat_sound::FreeSong(song);
  return 0;
}
