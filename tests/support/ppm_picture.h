// Screenshots as the tests take them (ImageMagick's import to a binary PPM),
// read back as RGB pixels.
#pragma once

#include <string>
#include <vector>

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  bool Valid() const { return width > 0 && (int)rgb.size() == width * height * 3; }
  void At(int x, int y, int* r, int* g, int* b) const {
    const unsigned char* p = &rgb[(y * width + x) * 3];
    *r = p[0];
    *g = p[1];
    *b = p[2];
  }
};

// A P6 file of 8-bit channels; an empty (not Valid) picture when the file
// is missing, short or of another kind.
Picture ReadPpm(const std::string& path);
