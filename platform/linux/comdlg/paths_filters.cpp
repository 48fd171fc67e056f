// Windows path pieces in code page 932, and the dialogs' filter lists.
#include <glib.h>

#include "platform/linux/comdlg/comdlg_internal.h"
#include "platform/linux/plat_text.h"

namespace comdlg {
namespace {

bool IsSeparator(char byte) { return byte == '\\' || byte == '/'; }

}  // namespace

bool IsRootDirectory(const std::string& directory) {
  return directory.size() == 3 && directory[1] == ':' && IsSeparator(directory[2]);
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (IsRootDirectory(directory)) return directory + name;
  return directory + "\\" + name;
}

bool SplitPath(const std::string& path, std::string* directory, std::string* name) {
  size_t separator = plat_text::Cp932LastSeparator(path);
  if (separator == std::string::npos || separator + 1 >= path.size()) return false;
  *name = path.substr(separator + 1);
  // Keep the backslash of a root ("Z:\a.mid" lies in "Z:\").
  if (separator == 2 && path[1] == ':') {
    *directory = path.substr(0, 3);
  } else {
    *directory = path.substr(0, separator);
  }
  return !directory->empty();
}

size_t ExtensionOffset(const std::string& name) {
  // 0x2E is never a trail byte of code page 932, so the last one is a dot.
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return std::string::npos;
  return dot + 1;
}

void ReadFilters(const char* filter, std::vector<FilterPair>* pairs, std::string* raw) {
  pairs->clear();
  raw->clear();
  if (filter == nullptr) return;
  const char* at = filter;
  // A runaway list without its double NUL stops here rather than read on forever.
  const size_t kLimit = 65536;
  while (*at != '\0' && raw->size() < kLimit) {
    FilterPair pair;
    pair.label = at;
    raw->append(at, pair.label.size() + 1);
    at += pair.label.size() + 1;
    if (*at == '\0') break;  // a label without a pattern ends the list
    pair.pattern = at;
    raw->append(at, pair.pattern.size() + 1);
    at += pair.pattern.size() + 1;
    pairs->push_back(pair);
  }
}

bool MatchesPatternList(const std::string& patternList, const std::string& name) {
  gchar* foldedName = g_utf8_casefold(name.c_str(), -1);
  bool matched = false;
  size_t start = 0;
  while (!matched && start <= patternList.size()) {
    size_t semicolon = patternList.find(';', start);
    std::string pattern = patternList.substr(
        start, semicolon == std::string::npos ? std::string::npos : semicolon - start);
    // Spaces around the parts of "*.mid; *.rmi" are not part of the names.
    size_t first = pattern.find_first_not_of(' ');
    size_t last = pattern.find_last_not_of(' ');
    pattern = first == std::string::npos ? std::string() : pattern.substr(first, last - first + 1);
    if (pattern == "*.*" || pattern == "*") {
      matched = true;
    } else if (!pattern.empty()) {
      gchar* foldedPattern = g_utf8_casefold(pattern.c_str(), -1);
      matched = g_pattern_match_simple(foldedPattern, foldedName);
      g_free(foldedPattern);
    }
    if (semicolon == std::string::npos) break;
    start = semicolon + 1;
  }
  g_free(foldedName);
  return matched;
}

bool IsWildcardText(const std::string& text) {
  return text.find_first_of("*?") != std::string::npos;
}

}  // namespace comdlg
