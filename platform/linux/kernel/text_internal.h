// Conversions the kernel part shares between its files.
#pragma once

#include <stddef.h>

#include <string>

namespace plat_kernel {

// Code page 932 to UTF-8 that refuses bytes which are not CP932 (the
// lenient form in plat_text replaces them instead).
bool Cp932ToUtf8Strict(const char* bytes, size_t length, std::string* utf8);

}  // namespace plat_kernel
