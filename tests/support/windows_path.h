// How the programs see a host file: its path through the layer's own
// mapping (Z:\..., code page 932).
#pragma once

#include <string>

// The Windows form of `hostPath`; a path the layer cannot map is reported
// to the running test.
std::string WindowsPath(const std::string& hostPath);
