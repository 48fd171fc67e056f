/*
 * Keeps one scratch file per process, rewritten for each input, under two spellings of the same
 * path.
 */
#include "fuzz/fuzz_files.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

static std::string hostPath;
static std::string windowsPath;

const char* WriteScratchFile(const uint8_t* data, size_t size) {
  if (hostPath.empty()) {
    const char* dir = getenv("TMPDIR");
    hostPath = std::string(dir && *dir ? dir : "/tmp") + "/sonrel-fuzz-" + std::to_string(getpid());
    windowsPath = "Z:";
    // For process 42, /tmp/sonrel-fuzz-42 becomes Z:\tmp\sonrel-fuzz-42.
    for (char c : hostPath) windowsPath.push_back(c == '/' ? '\\' : c);
  }
  FILE* file = fopen(hostPath.c_str(), "wb");
  if (!file) abort();
  // Empty input skips the write, as "wb" has already cut the file to zero bytes.
  if (size && fwrite(data, 1, size, file) != size) abort();
  fclose(file);
  return windowsPath.c_str();
}
