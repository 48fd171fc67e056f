// The name a song file gives itself: the sequence name (a text meta event
// of type 3) at the start of its first track, which a mixer shows for a
// DirectMusic segment made from memory (no file name comes with it).
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "platform/linux/media/media_internal.h"
#include "platform/linux/plat_text.h"

namespace plat_media {
namespace {

constexpr uint32_t kLongestName = 200;  // bytes of the file's text

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A variable-length number at *at, below end; false when it runs out.
bool ReadVariable(const uint8_t* end, const uint8_t** at, uint32_t* value) {
  *value = 0;
  for (int i = 0; i < 4; i++) {
    if (*at >= end) return false;
    uint8_t byte = *(*at)++;
    *value = (*value << 7) | (byte & 0x7F);
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

}  // namespace

std::string SongNameInImage(const uint8_t* data, size_t size) {
  const uint8_t* at = data;
  const uint8_t* end = data + size;
  // A RIFF RMID file wraps the Standard MIDI File in its "data" chunk.
  if (size >= 20 && memcmp(data, "RIFF", 4) == 0 && memcmp(data + 8, "RMID", 4) == 0) at = data + 20;
  if (end - at < 14 || memcmp(at, "MThd", 4) != 0) return std::string();
  uint32_t headerLength = BigEndian32(at + 4);
  if (headerLength > size_t(end - at) - 8) return std::string();
  at += 8 + headerLength;
  // The first track chunk; chunks of other kinds are passed over.
  while (end - at >= 8 && memcmp(at, "MTrk", 4) != 0) {
    uint32_t length = BigEndian32(at + 4);
    if (length > size_t(end - at) - 8) return std::string();
    at += 8 + length;
  }
  if (end - at < 8) return std::string();
  uint32_t trackLength = BigEndian32(at + 4);
  at += 8;
  if (trackLength < size_t(end - at)) end = at + trackLength;
  // Only the events at its very start: the name comes before the music.
  uint8_t running = 0;
  while (at < end) {
    uint32_t delta = 0;
    if (!ReadVariable(end, &at, &delta) || delta != 0 || at >= end) break;
    uint8_t status = *at;
    if (status == 0xFF || status == 0xF0 || status == 0xF7) {
      at++;
      uint8_t type = 0;
      if (status == 0xFF) {
        if (at >= end) break;
        type = *at++;
      }
      uint32_t length = 0;
      if (!ReadVariable(end, &at, &length) || length > size_t(end - at)) break;
      // A mixer shows a line: a name of megabytes is cut to one.
      if (status == 0xFF && type == 0x03 && length > 0)
        return plat_text::Cp932ToUtf8(reinterpret_cast<const char*>(at), length < kLongestName ? length : kLongestName);
      at += length;
      continue;
    }
    if (status & 0x80) {
      running = status;
      at++;
    }
    if (running < 0x80) break;
    int dataBytes = (running & 0xE0) == 0xC0 ? 1 : 2;  // program and channel pressure take one
    if (end - at < dataBytes) break;
    at += dataBytes;
  }
  return std::string();
}

}  // namespace plat_media
