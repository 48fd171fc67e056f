/*
 * Reads a binary PPM whole and copies out its pixels once header and length agree.
 */
#include "tests/support/ppm_picture.h"

#include <stdio.h>

#include "tests/support/scratch_files.h"

Picture ReadPpm(const std::string& path) {
  Picture picture;
  std::string bytes;
  if (!ReadHostFile(path, &bytes)) return Picture();
  int maxValue = 0, offset = 0;
  if (sscanf(bytes.c_str(), "P6 %d %d %d%n", &picture.width, &picture.height, &maxValue, &offset) != 3)
    return Picture();
  // For "P6\n2 1\n255\n" %n gives 10, so pixels start at 11 and the file needs 17 bytes.
  offset++;  // the one whitespace byte after the header
  size_t need = (size_t)picture.width * picture.height * 3;
  if (maxValue != 255 || bytes.size() < offset + need) return Picture();
  picture.rgb.assign(bytes.begin() + offset, bytes.begin() + offset + need);
  return picture;
}
