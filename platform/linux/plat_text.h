// Text and path conversion at the layer's edge.
// The programs see code page 932 bytes and Windows paths with the file
// system's root as drive Z:; the host has UTF-8 and POSIX paths.
#pragma once

#include <stddef.h>
#include <string>
#include <unordered_map>
#include <vector>

namespace plat_text {

// Whether a byte begins a two-byte code page 932 character (its trail byte
// may be 0x5C or 0x7C, so it is never read as a separator on its own). The
// one test of the layer: every part that walks CP932 bytes asks this.
inline bool IsCp932LeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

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
// A component that is no name in its folder but the short alias of one
// (FUR~K9ER.MID) becomes that name.
bool WindowsPathToHost(const char* windowsPath, std::string* hostPath);

// The same for a Windows path given as UTF-8 text (a script's line).
bool WindowsTextPathToHost(const std::string& utf8Path, std::string* hostPath);

// /home/u/a.mid -> Z:\home\u\a.mid (CP932). A relative host path is made
// absolute first. A component with a character that has no CP932 form at
// all is given as its short alias when it is a name in its folder. Returns
// false for anything else without a CP932 form (a name to be made, or one
// whose form would read back as another, such as the yen sign), so that a
// converted path can never name another file.
bool HostPathToWindows(const std::string& hostPath, std::string* windowsPath);

// One name of a host folder in the programs' form: its CP932 text, or its
// alias (see HostPathToWindows). False when it has neither.
bool HostNameToWindows(const std::string& hostFolder, const std::string& hostName, std::string* cp932);

// ---------------------------------------------------------------- aliases
// Whether a host name (UTF-8, one component) gets a short alias: it has a
// character with no CP932 form at all, or bytes that are not UTF-8.
bool NeedsShortName(const std::string& hostName);

// The alias of a name for a probe: up to three CP932 bytes of its stem
// ("_" when none is left), "~", four characters of a hash of the whole name
// and up to three bytes of its extension (UTF-8; every character has a CP932
// form). Probe 0 is the name's own alias ("Für Elise.mid" gives
// FUR~K9ER.MID); further probes settle a clash within a folder.
std::string HashedShortName(const std::string& hostName, unsigned probe);

// A name of a folder and the time its file came into the folder.
struct FolderName {
  std::string name;
  long long arrivalSeconds;
  long arrivalNanoseconds;
};
// The alias of each name of one folder (empty for names that need none):
// in order of arrival, ties by name, each takes its first probe whose alias
// is no other name of the folder and no alias given before.
std::vector<std::string> AssignShortNames(const std::vector<FolderName>& names);

// Aliases as lists saved before hold them, numbered by arrival within the
// folder: the two parts before the number (up to six CP932 bytes of base,
// three of extension: FURELI and MID; four hex digits of a hash of the name
// when no base is left), the numbered form (FURELI~1.MID, the base cut to
// leave room: ABCDE~10), and the numbers a folder gives, each the lowest
// whose alias is no other name and no number given before.
struct ShortNameBasis {
  std::string base;
  std::string extension;
};
ShortNameBasis ShortNameBasisOf(const std::string& hostName);
std::string NumberedShortName(const ShortNameBasis& basis, unsigned number);
std::vector<std::string> AssignNumberedShortNames(const std::vector<FolderName>& names);

// The names of an open folder (a descriptor of it), with the arrival of each
// that needs an alias. False when the folder cannot be read.
bool ListFolder(int folder, std::vector<FolderName>* names);

// The aliases of one folder as one listing of it found it, worked out once
// and then looked up by name and by alias.
class FolderAliases {
 public:
  explicit FolderAliases(std::vector<FolderName> names);
  // The alias of a name of the folder; false when it needs none or is not there.
  bool AliasOf(const std::string& hostName, std::string* alias) const;
  // The name an alias stands for, ASCII case ignored: the name whose alias
  // it is, else, for a numbered alias of a list saved by the last release,
  // the name that release numbered so over the folder as it stands.
  bool NameOf(const std::string& alias, std::string* hostName) const;

 private:
  std::vector<FolderName> names_;
  std::vector<std::string> aliases_;
  std::unordered_map<std::string, size_t> byName_;
  std::unordered_map<std::string, size_t> byAlias_;
  // The last release's numbering, made at the first numbered alias asked for.
  mutable bool numbered_ = false;
  mutable std::unordered_map<std::string, size_t> byNumber_;
};

// While one lives on a thread, each folder whose aliases that thread's
// conversions need is read and aliased once, not once a name: one dialog's
// answer converts its names against one listing of their folder. A folder
// that changes meanwhile is read again.
class AliasScope {
 public:
  AliasScope();
  ~AliasScope();
  AliasScope(const AliasScope&) = delete;
  AliasScope& operator=(const AliasScope&) = delete;
};

// The alias of a name in a host folder (read from the file system); false
// when the name needs none or is not there.
bool ShortNameInFolder(const std::string& hostFolder, const std::string& hostName, std::string* alias);
// The name whose alias is `alias` (ASCII case ignored) in a host folder,
// else the name a numbered alias of a list saved by the last release stands
// for (FolderAliases::NameOf).
bool LongNameInFolder(const std::string& hostFolder, const std::string& alias, std::string* hostName);

// Index of the first byte after the last whole CP932 character that fits in
// `capacity - 1` bytes of `text` (so the copy plus its NUL fits `capacity`).
size_t Cp932FitLength(const char* text, size_t capacity);
// Index of the last path separator ('\\' or '/') of a code page 932 path,
// skipping the trail bytes of double-byte characters (which can be 0x5C);
// std::string::npos when there is none.
size_t Cp932LastSeparator(const std::string& path);

}  // namespace plat_text
