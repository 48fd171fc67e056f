// Text and path conversion at the layer's edge.
// The programs see code page 932 bytes and Windows paths with the file
// system's root as drive Z:; the host has UTF-8 and POSIX paths.
#pragma once

#include <stddef.h>
#include <string>

namespace plat_text {

// Code page 932 bytes (iconv's CP932, where 0x5C stays a backslash) to UTF-8.
// Bytes that are not valid CP932 come out as U+FFFD, never dropped silently.
std::string Cp932ToUtf8(const char* bytes, size_t length);
std::string Cp932ToUtf8(const char* nulTerminated);

// UTF-8 to code page 932. Returns false when a character has no CP932 form;
// *out is then unspecified.
bool Utf8ToCp932(const std::string& utf8, std::string* out);

// Z:\home\u\a.mid -> /home/u/a.mid (UTF-8). Forward slashes are accepted as
// separators too. A path without a drive is taken relative to the current
// directory. Any other drive letter, or bytes that are not CP932, give false.
bool WindowsPathToHost(const char* windowsPath, std::string* hostPath);

// /home/u/a.mid -> Z:\home\u\a.mid (CP932). A relative host path is made
// absolute first. Returns false when the name has no CP932 form, so that a
// converted path can never name another file.
bool HostPathToWindows(const std::string& hostPath, std::string* windowsPath);

// Index of the first byte after the last whole CP932 character that fits in
// `capacity - 1` bytes of `text` (so the copy plus its NUL fits `capacity`).
size_t Cp932FitLength(const char* text, size_t capacity);

}  // namespace plat_text
