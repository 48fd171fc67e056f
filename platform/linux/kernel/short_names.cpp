// Short 8.3 aliases for names that code page 932 cannot spell, so that the
// 8-bit programs can still name such a file.
//
// An alias is made from the name alone, so the same name has the same alias
// in every folder and on every machine: up to three bytes of its stem in
// upper case (the characters with a CP932 form kept, accented Latin letters
// as their plain letter, characters that are invalid in a short name as "_",
// spaces, dots and everything else dropped; "_" when nothing is left), "~",
// four characters of a hash of the whole name, and up to three bytes of the
// extension (after the last dot). "Für Elise.mid" is FUR~K9ER.MID.
//
// The hash is FNV-1a of the name's bytes, mixed, its top 20 bits written as
// four of 32 symbols (the digits and the letters but I, L, O and U). A clash
// within a folder (an alias that is another name of the folder, ASCII case
// ignored, or the alias of a file that was there first) is settled by
// probing: the name is hashed again with the next probe number until its
// alias is free. Names are taken in the order their files came into the
// folder (birth time where the file system records one, else the time of the
// last change; ties by name), so a later file never takes the alias of one
// that is there. Nothing is stored, so an alias moves only in a clash: a
// probed one falls back to its plain hash when the file it clashed with
// leaves, and any moves on when a file literally named like it arrives (a
// name always names itself). Two names of one stem prefix and extension
// clash once in about a million pairs.
//
// Lists saved by the last release hold aliases numbered by arrival
// ("FURELI~1.MID"). An alias that is no name's alias of the new form is
// looked up as that release numbered the folder as it stands, so an old list
// plays what it played while the folder is unchanged.
//
// A folder is read and aliased once per listing (FolderAliases), and once
// per folder while an AliasScope lives on the thread: the cost of a listing
// or of a dialog's answer grows with the folder, not with its square.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/kernel/text_internal.h"
#include "platform/linux/plat_text.h"

namespace {

// Accented Latin letters of U+00C0..U+017F as their plain letter; '-' marks
// a character that has none (and is dropped).
const char kLatinLetters[] =
    "AAAAAAACEEEEIIII" "DNOOOOO-OUUUUY-S"   // U+00C0..U+00DF
    "aaaaaaaceeeeiiii" "dnooooo-ouuuuy-y"   // U+00E0..U+00FF
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiIiJjKkk"
    "LlLlLlLlLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";  // ..U+017F
static_assert(sizeof kLatinLetters - 1 == 0x180 - 0xC0, "one letter per code point");

// One character of a UTF-8 name: its bytes, and its code point (-1 for a
// byte that starts no valid sequence; it stands alone).
struct Character {
  std::string bytes;
  long codePoint;
};

std::vector<Character> Characters(const std::string& text) {
  std::vector<Character> characters;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = (unsigned char)text[i];
    size_t width = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    long codePoint = -1;
    if (width == 1) {
      codePoint = lead;
    } else if (width > 1 && i + width <= text.size()) {
      codePoint = lead & (0x7F >> width);
      for (size_t k = 1; k < width && codePoint >= 0; k++) {
        unsigned char next = (unsigned char)text[i + k];
        codePoint = (next & 0xC0) == 0x80 ? (codePoint << 6) | (next & 0x3F) : -1;
      }
      // Overlong forms and surrogates are not characters.
      static const long kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
      if (codePoint >= 0 && (codePoint < kSmallest[width] || codePoint > 0x10FFFF ||
                             (codePoint >= 0xD800 && codePoint <= 0xDFFF)))
        codePoint = -1;
    }
    if (codePoint < 0) width = 1;
    characters.push_back({text.substr(i, width), codePoint});
    i += width;
  }
  return characters;
}

bool InvalidInShortName(long codePoint) {
  if (codePoint < 0x20 || codePoint == 0x7F) return true;
  static const char kInvalid[] = "\"*+,/:;<=>?[\\]|";
  for (const char* c = kInvalid; *c != '\0'; c++)
    if (codePoint == (unsigned char)*c) return true;
  return false;
}

// A character as it stands in an alias (UTF-8, every character with a CP932
// form both ways), with its width in CP932 bytes; empty when it is dropped.
std::string AliasCharacter(const Character& character, size_t* width) {
  *width = 1;
  long c = character.codePoint;
  if (c == ' ' || c == '.') return std::string();
  if (c >= 0 && c < 0x80) {
    if (InvalidInShortName(c)) return "_";
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    return std::string(1, (char)c);
  }
  std::string cp932;
  if (c >= 0 && plat_text::Utf8ToCp932(character.bytes, &cp932)) {
    *width = cp932.size();
    return character.bytes;
  }
  if (c >= 0xC0 && c < 0x180 && kLatinLetters[c - 0xC0] != '-') {
    char letter = kLatinLetters[c - 0xC0];
    if (letter >= 'a' && letter <= 'z') letter -= 'a' - 'A';
    return std::string(1, letter);
  }
  return std::string();
}

// Up to `limit` CP932 bytes of a name part, whole characters only.
std::string AliasPart(const std::vector<Character>& characters, size_t limit) {
  std::string part;
  size_t used = 0;
  for (const Character& character : characters) {
    size_t width;
    std::string kept = AliasCharacter(character, &width);
    if (kept.empty()) continue;
    if (used + width > limit) break;
    part += kept;
    used += width;
  }
  return part;
}

size_t Cp932Width(const std::string& utf8) {
  std::string cp932;
  return plat_text::Utf8ToCp932(utf8, &cp932) ? cp932.size() : utf8.size();
}

// The first `limit` CP932 bytes of an alias part, whole characters only.
std::string CutTo(const std::string& part, size_t limit) {
  std::string cut;
  size_t used = 0;
  for (const Character& character : Characters(part)) {
    size_t width = Cp932Width(character.bytes);
    if (used + width > limit) break;
    cut += character.bytes;
    used += width;
  }
  return cut;
}

std::string AsciiUpper(const std::string& text) {
  std::string upper = text;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
  return upper;
}

// The time a file came into its folder, as the numbering orders by it.
bool ArrivalOf(int folder, const char* name, long long* seconds, long* nanoseconds) {
  struct statx info;
  if (statx(folder, name, AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &info) != 0) return false;
  const struct statx_timestamp& when = (info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime : info.stx_mtime;
  *seconds = when.tv_sec;
  *nanoseconds = when.tv_nsec;
  return true;
}

// Further probes after this many give up: the name then has no alias.
const unsigned kProbes = 64;

// The base and the extension of a name: the extension follows the last dot
// that has more than dots before it.
void SplitName(const std::string& hostName, std::vector<Character>* base, std::vector<Character>* extension) {
  std::vector<Character> characters = Characters(hostName);
  size_t dot = characters.size();
  bool seenOther = false;
  for (size_t i = 0; i < characters.size(); i++) {
    if (characters[i].codePoint == '.') {
      if (seenOther) dot = i;
    } else {
      seenOther = true;
    }
  }
  base->assign(characters.begin(), characters.begin() + dot);
  extension->clear();
  if (dot < characters.size()) extension->assign(characters.begin() + dot + 1, characters.end());
}

// FNV-1a of the name's bytes: the same on every machine.
uint32_t NameHash(const std::string& hostName) {
  uint32_t hash = 2166136261u;
  for (unsigned char byte : hostName) hash = (hash ^ byte) * 16777619u;
  return hash;
}

// Spreads every bit of the input over the top bits that the alias keeps.
uint32_t Mixed(uint32_t value) {
  value ^= value >> 16;
  value *= 0x85EBCA6Bu;
  value ^= value >> 13;
  value *= 0xC2B2AE35u;
  value ^= value >> 16;
  return value;
}

// The names that need an alias in the order their files came into the
// folder, ties by name; the others go into `taken`, as aliases avoid them.
std::vector<size_t> InArrivalOrder(const std::vector<plat_text::FolderName>& names, std::set<std::string>* taken) {
  std::vector<size_t> order;
  for (size_t i = 0; i < names.size(); i++) {
    if (plat_text::NeedsShortName(names[i].name))
      order.push_back(i);
    else
      taken->insert(AsciiUpper(names[i].name));
  }
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const plat_text::FolderName& x = names[a];
    const plat_text::FolderName& y = names[b];
    if (x.arrivalSeconds != y.arrivalSeconds) return x.arrivalSeconds < y.arrivalSeconds;
    if (x.arrivalNanoseconds != y.arrivalNanoseconds) return x.arrivalNanoseconds < y.arrivalNanoseconds;
    return x.name < y.name;
  });
  return order;
}

// "FURELI~1.MID": a number after the last tilde, as aliases were made before.
bool LooksNumbered(const std::string& alias) {
  size_t tilde = alias.rfind('~');
  size_t end = alias.find('.', tilde);
  if (end == std::string::npos) end = alias.size();
  if (end == tilde + 1 || alias[tilde + 1] == '0') return false;
  for (size_t i = tilde + 1; i < end; i++)
    if (alias[i] < '0' || alias[i] > '9') return false;
  return true;
}

// One entry of a folder's listing: a name and its file.
struct Entry {
  std::string name;
  ino_t inode;
  bool operator==(const Entry& other) const { return inode == other.inode && name == other.name; }
};

// The names of an open folder, "." and ".." left out. False when it cannot
// be read.
bool ReadEntries(int folder, std::vector<Entry>* entries) {
  entries->clear();
  // A descriptor of our own: closedir closes it, and the caller's stays.
  int own = dup(folder);
  if (own < 0) return false;
  DIR* listing = fdopendir(own);
  if (listing == NULL) {
    close(own);
    return false;
  }
  rewinddir(listing);
  while (struct dirent* entry = readdir(listing)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    entries->push_back({entry->d_name, entry->d_ino});
  }
  closedir(listing);
  return true;
}

// The folder names of a listing, with the arrival of each that needs an alias.
std::vector<plat_text::FolderName> WithArrivals(int folder, const std::vector<Entry>& entries) {
  std::vector<plat_text::FolderName> names;
  names.reserve(entries.size());
  for (const Entry& entry : entries) {
    plat_text::FolderName item = {entry.name, 0, 0};
    if (plat_text::NeedsShortName(entry.name) &&
        !ArrivalOf(folder, entry.name.c_str(), &item.arrivalSeconds, &item.arrivalNanoseconds))
      continue;  // gone while we read
    names.push_back(item);
  }
  return names;
}

// A folder aliased while an AliasScope lives: its listing then, and what its
// directory looked like just before.
struct KeptFolder {
  std::string hostFolder;
  struct stat seen;
  // Whether an unchanged look at the directory alone vouches for the
  // listing, or the names must be read again and compared.
  bool seenSettled;
  std::vector<Entry> entries;
  std::shared_ptr<const plat_text::FolderAliases> aliases;
};
thread_local int t_scopes = 0;
thread_local std::vector<KeptFolder> t_kept;

bool SameDirectory(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// A folder's times are only as fine as its file system keeps them (two
// seconds on FAT): one changed shortly before it was looked at may change
// again without its times moving, so then only its names tell. The change
// time counts too: a copy that sets the modification time back moves it.
const long long kSettledNanoseconds = 3000000000LL;

long long NanosecondsSince(const struct timespec& now, const struct timespec& then) {
  return ((long long)now.tv_sec - (long long)then.tv_sec) * 1000000000LL + (now.tv_nsec - then.tv_nsec);
}

bool SettledAt(const struct timespec& now, const struct stat& seen) {
  return NanosecondsSince(now, seen.st_mtim) > kSettledNanoseconds &&
         NanosecondsSince(now, seen.st_ctim) > kSettledNanoseconds;
}

// The aliases of a host folder as it stands; null when it cannot be read.
// Within a scope, the ones worked out before while the folder holds the
// same names for the same files, told by their inode numbers (a file made
// anew under a gone one's name and inode number passes for it, arrival and
// all, until the scope ends).
std::shared_ptr<const plat_text::FolderAliases> AliasesOf(const std::string& hostFolder) {
  std::string path = hostFolder.empty() ? std::string(".") : hostFolder;
  int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return nullptr;
  struct timespec now;
  struct stat before;
  bool looked = t_scopes > 0 && clock_gettime(CLOCK_REALTIME, &now) == 0 && fstat(folder, &before) == 0;
  KeptFolder* kept = nullptr;
  for (KeptFolder& candidate : t_kept)
    if (looked && candidate.hostFolder == path) kept = &candidate;
  if (kept != nullptr && kept->seenSettled && SameDirectory(kept->seen, before)) {
    close(folder);
    return kept->aliases;
  }
  std::vector<Entry> entries;
  if (!ReadEntries(folder, &entries)) {
    close(folder);
    return nullptr;
  }
  struct stat after;
  bool settled = looked && fstat(folder, &after) == 0 && SameDirectory(before, after) && SettledAt(now, before);
  if (kept != nullptr && kept->entries == entries) {
    kept->seen = before;
    kept->seenSettled = settled;
    close(folder);
    return kept->aliases;
  }
  auto aliases = std::make_shared<const plat_text::FolderAliases>(WithArrivals(folder, entries));
  close(folder);
  if (!looked) return aliases;
  if (kept != nullptr) {
    *kept = {path, before, settled, std::move(entries), aliases};
  } else {
    t_kept.push_back({path, before, settled, std::move(entries), aliases});
  }
  return aliases;
}

}  // namespace

namespace plat_text {

bool NeedsShortName(const std::string& hostName) {
  // Most names are ASCII, and code page 932 spells all of it: a folder's
  // listing is judged without a conversion for them.
  bool ascii = true;
  for (char c : hostName) ascii = ascii && (unsigned char)c < 0x80;
  if (ascii) return false;
  std::string cp932;
  if (Utf8ToCp932(hostName, &cp932)) return false;
  for (const Character& character : Characters(hostName)) {
    if (character.codePoint < 0) return true;
    if (character.codePoint < 0x80) continue;  // ASCII: spelled as it is
    if (!plat_kernel::Utf8ToCp932OneWay(character.bytes, &cp932)) return true;
  }
  // Every character has some CP932 form, if only one way (the yen sign):
  // such a name is refused, not aliased, as its form would name another file.
  return false;
}

ShortNameBasis ShortNameBasisOf(const std::string& hostName) {
  std::vector<Character> base, extension;
  SplitName(hostName, &base, &extension);
  ShortNameBasis basis;
  basis.base = AliasPart(base, 6);
  basis.extension = AliasPart(extension, 3);
  if (basis.base.empty()) {
    // FNV-1a of the name's bytes, folded to 16 bits.
    uint32_t hash = NameHash(hostName);
    char digits[8];
    snprintf(digits, sizeof digits, "%04X", (unsigned)((hash >> 16) ^ (hash & 0xFFFF)));
    basis.base = digits;
  }
  return basis;
}

std::string NumberedShortName(const ShortNameBasis& basis, unsigned number) {
  std::string tail = "~" + std::to_string(number);
  std::string name = CutTo(basis.base, tail.size() < 8 ? 8 - tail.size() : 0) + tail;
  if (!basis.extension.empty()) name += "." + basis.extension;
  return name;
}

std::string HashedShortName(const std::string& hostName, unsigned probe) {
  std::vector<Character> base, extension;
  SplitName(hostName, &base, &extension);
  std::string prefix = AliasPart(base, 3);
  if (prefix.empty()) prefix = "_";
  // Probe 0 is the plain hash; each further probe is another mix of it.
  uint32_t hash = Mixed(NameHash(hostName) + probe * 0x9E3779B9u);
  static const char kSymbols[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  std::string name = prefix + "~";
  for (int shift = 27; shift >= 12; shift -= 5) name += kSymbols[(hash >> shift) & 31];
  std::string extensionPart = AliasPart(extension, 3);
  if (!extensionPart.empty()) name += "." + extensionPart;
  return name;
}

std::vector<std::string> AssignShortNames(const std::vector<FolderName>& names) {
  std::vector<std::string> aliases(names.size());
  std::set<std::string> taken;
  std::vector<size_t> order = InArrivalOrder(names, &taken);
  for (size_t index : order) {
    for (unsigned probe = 0; probe < kProbes; probe++) {
      std::string alias = HashedShortName(names[index].name, probe);
      if (taken.insert(AsciiUpper(alias)).second) {
        aliases[index] = alias;
        break;
      }
    }
  }
  return aliases;
}

std::vector<std::string> AssignNumberedShortNames(const std::vector<FolderName>& names) {
  std::vector<std::string> aliases(names.size());
  std::set<std::string> taken;
  std::vector<size_t> order = InArrivalOrder(names, &taken);
  // The numbers below a basis's next one are given or taken, and stay so:
  // each basis goes on from there, not from 1.
  std::map<std::string, unsigned> next;
  for (size_t index : order) {
    ShortNameBasis basis = ShortNameBasisOf(names[index].name);
    unsigned& number = next.emplace(basis.base + "." + basis.extension, 1).first->second;
    for (;; number++) {
      std::string alias = NumberedShortName(basis, number);
      if (taken.insert(AsciiUpper(alias)).second) {
        aliases[index] = alias;
        number++;
        break;
      }
    }
  }
  return aliases;
}

bool ListFolder(int folder, std::vector<FolderName>* names) {
  std::vector<Entry> entries;
  if (!ReadEntries(folder, &entries)) return false;
  *names = WithArrivals(folder, entries);
  return true;
}

FolderAliases::FolderAliases(std::vector<FolderName> names) : names_(std::move(names)) {
  aliases_ = AssignShortNames(names_);
  for (size_t i = 0; i < names_.size(); i++) {
    if (aliases_[i].empty()) continue;
    byName_.emplace(names_[i].name, i);
    byAlias_.emplace(AsciiUpper(aliases_[i]), i);
  }
}

bool FolderAliases::AliasOf(const std::string& hostName, std::string* alias) const {
  auto found = byName_.find(hostName);
  if (found == byName_.end()) return false;
  *alias = aliases_[found->second];
  return true;
}

bool FolderAliases::NameOf(const std::string& alias, std::string* hostName) const {
  // Every alias has its tilde; other names are never looked up.
  if (alias.find('~') == std::string::npos) return false;
  std::string wanted = AsciiUpper(alias);
  auto found = byAlias_.find(wanted);
  if (found == byAlias_.end() && LooksNumbered(alias)) {
    if (!numbered_) {
      std::vector<std::string> numbered = AssignNumberedShortNames(names_);
      for (size_t i = 0; i < names_.size(); i++)
        if (!numbered[i].empty()) byNumber_.emplace(AsciiUpper(numbered[i]), i);
      numbered_ = true;
    }
    found = byNumber_.find(wanted);
    if (found == byNumber_.end()) return false;
  } else if (found == byAlias_.end()) {
    return false;
  }
  *hostName = names_[found->second].name;
  return true;
}

AliasScope::AliasScope() { t_scopes++; }

AliasScope::~AliasScope() {
  if (--t_scopes == 0) t_kept.clear();
}

bool ShortNameInFolder(const std::string& hostFolder, const std::string& hostName, std::string* alias) {
  if (!NeedsShortName(hostName)) return false;
  std::shared_ptr<const FolderAliases> aliases = AliasesOf(hostFolder);
  return aliases && aliases->AliasOf(hostName, alias);
}

bool LongNameInFolder(const std::string& hostFolder, const std::string& alias, std::string* hostName) {
  if (alias.find('~') == std::string::npos) return false;
  std::shared_ptr<const FolderAliases> aliases = AliasesOf(hostFolder);
  return aliases && aliases->NameOf(alias, hostName);
}

}  // namespace plat_text
