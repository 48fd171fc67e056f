// Scratch files for fuzz targets whose input reaches the code under test
// through a file, as it does in the programs.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Writes `data` to this process's scratch file and returns its Windows path
// (Z:\...), valid until the next call.
const char* WriteScratchFile(const uint8_t* data, size_t size);
