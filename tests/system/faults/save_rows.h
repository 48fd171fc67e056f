// The rows of the save children's lists: row i of a list of any length is
// always the same path, long enough that a full list is a real file.
#pragma once

#include <string>

inline std::string SaveRow(int row) {
  return "Z:\\music\\" + std::string(180, (char)('a' + row % 26)) + "\\song" + std::to_string(row) +
         ".mid";
}

// The bytes of a list of `rows` rows.
inline std::string SaveListBytes(int rows) {
  std::string bytes;
  for (int row = 0; row < rows; row++) bytes += SaveRow(row) + std::string(1, '\0');
  return bytes;
}
