// Conversions the kernel part shares between its files.
#pragma once

#include <stddef.h>

#include <string>

namespace plat_kernel {

// Code page 932 to UTF-8 that refuses bytes which are not CP932 (the
// lenient form in plat_text replaces them instead).
bool Cp932ToUtf8Strict(const char* bytes, size_t length, std::string* utf8);

// UTF-8 to code page 932 as iconv maps it, one-way mappings included (the
// yen sign becomes 0x5C): false only for a character with no form at all.
bool Utf8ToCp932OneWay(const std::string& utf8, std::string* cp932);

}  // namespace plat_kernel
