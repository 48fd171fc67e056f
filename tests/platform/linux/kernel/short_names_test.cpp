// Short aliases for names code page 932 cannot spell: the rule that builds
// them from the name, the clashes within a folder, the numbered aliases of
// lists saved before, and the paths that use them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/linux/plat_text.h"
#include "platform/win32.h"
#include "tests/platform/linux/kernel/kernel_test_support.h"

namespace {

const char kFurElise[] = "F\xC3\xBCr Elise.mid";                       // u umlaut
const char kCafe[] = "caf\xC3\xA9.mid";                                // e acute
const char kCafeGrave[] = "caf\xC3\xA8.mid";                           // e grave: same alias basis
const char kClair[] = "Clair de lune (Debussy) \xE2\x80\x93 1.mid";    // en dash
const char kKorean[] = "\xEB\x85\xB8\xEB\x9E\x98.mid";                // Korean "song"
const char kEmoji[] = "\xF0\x9F\x8E\xB5 song.mid";                     // musical note
const char kPopE[] = "\xE3\x83\x9D\xE3\x83\x83\xE3\x83\x97\xC3\xA9.mid";  // katakana "pop" + e acute
const char kPopUtf8[] = "\xE3\x83\x9D\xE3\x83\x83\xE3\x83\x97";
const char kPopCp932[] = "\x83\x7C\x83\x62\x83\x76";
const char kCafeClash[] = "caf\xC3\xA9 1676781.mid";  // hashed like café: CAF~WZFE.MID

TEST(ShortNames, WhichNamesGetOne) {
  struct Case {
    std::string name;
    bool needs;
  };
  const Case cases[] = {
      {"a.mid", false},
      {"Long name with spaces.mid", false},       // spelled as it is
      {std::string(kPopUtf8) + ".mid", false},
      {"\xC2\xA5.mid", false},                    // yen sign: refused, never aliased
      {"\xE3\x80\x9C.mid", false},                // wave dash U+301C: the same
      {kCafe, true},
      {kKorean, true},
      {kEmoji, true},
      {"\xC2\xA5\xC3\xA9.mid", true},             // yen sign and e acute
      {"bad\xFF.mid", true},                      // not UTF-8
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(plat_text::NeedsShortName(c.name), c.needs) << c.name;
}

// Whether an alias is a valid 8.3 name in code page 932: one to eight bytes
// of base with its tilde, up to three of extension, no character a short
// name may not hold.
bool Valid83(const std::string& alias) {
  std::string cp932;
  if (!plat_text::Utf8ToCp932(alias, &cp932)) return false;
  size_t dot = cp932.find('.');
  std::string base = cp932.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : cp932.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
  if (dot != std::string::npos && extension.empty()) return false;
  if (base.find('~') == std::string::npos) return false;
  std::string bytes = base + extension;
  for (size_t i = 0; i < bytes.size(); i++) {
    unsigned char c = (unsigned char)bytes[i];
    if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
      i++;  // a double-byte character: its trail byte may be any of 0x40..0xFC
      continue;
    }
    if (c < 0x21 || c == 0x7F || strchr("\"*+,./:;<=>?[\\]|", c) != NULL || (c >= 'a' && c <= 'z')) return false;
  }
  return true;
}

TEST(ShortNames, AliasFromTheNameAlone) {
  struct Case {
    std::string name;
    std::string alias;
  };
  const Case cases[] = {
      {kFurElise, "FUR~K9ER.MID"},
      {kCafe, "CAF~WZFE.MID"},
      {kCafeGrave, "CAF~AS8P.MID"},                                // the same stem, its own hash
      {kClair, "CLA~MY2S.MID"},
      {kKorean, "_~NJ4F.MID"},                                    // nothing left of the stem
      {kEmoji, "SON~XVK7.MID"},
      {kPopE, "\xE3\x83\x9D~RM77.MID"},                           // ポ: ッ would pass three bytes
      {"\xEF\xBD\xB1\xC3\xA9.mid", "\xEF\xBD\xB1" "E~G634.MID"},  // half-width katakana: one byte
      {"\xC3\xA9.mid", "E~393G.MID"},
      {"x+y,z;w=v[1]\xC3\xA9.midi", "X_Y~AHHG.MID"},              // invalid characters, extension cut
      {"\xC3\xA9t\xC3\xA9.tar.gz", "ETE~5F6M.GZ"},                // inner dots dropped
      {"\xC3\xA9l\xC3\xA8ve", "ELE~86M8"},                        // no extension
      {"...\xC3\xA9t\xC3\xA9", "ETE~G0MA"},                       // leading dots are no extension
      {"song.m\xC3\xA9" "d", "SON~EEBK.MED"},
      {"a~b\xC3\xA9.mid", "A~B~94KG.MID"},                        // a tilde of the name is kept
      {"bad\xFF.mid", "BAD~J2GX.MID"},                            // not UTF-8
      {"F\xC3\xBCr Elise", "FUR~MD52"},                           // a folder
  };
  for (const Case& c : cases) {
    std::string alias = plat_text::HashedShortName(c.name, 0);
    EXPECT_EQ(alias, c.alias) << c.name;
    EXPECT_TRUE(Valid83(alias)) << alias;
    // A further probe hashes again and keeps the rest.
    std::string probed = plat_text::HashedShortName(c.name, 1);
    EXPECT_NE(probed, alias);
    EXPECT_TRUE(Valid83(probed)) << probed;
    EXPECT_EQ(probed.substr(0, probed.rfind('~')), alias.substr(0, alias.rfind('~'))) << c.name;
    EXPECT_EQ(probed.size(), alias.size()) << c.name;
  }
  EXPECT_EQ(plat_text::HashedShortName(kFurElise, 1), "FUR~4AZE.MID");
  // Names that differ only in case are two names with two aliases.
  EXPECT_NE(plat_text::HashedShortName("Caf\xC3\xA9.mid", 0), plat_text::HashedShortName(kCafe, 0));
}

plat_text::FolderName Named(const std::string& name, long long seconds, long nanoseconds = 0) {
  return plat_text::FolderName{name, seconds, nanoseconds};
}

TEST(ShortNames, AClashKeepsTheAliasOfTheFileThereFirst) {
  ASSERT_EQ(plat_text::HashedShortName(kCafeClash, 0), plat_text::HashedShortName(kCafe, 0));
  const std::string plain = "CAF~WZFE.MID";
  const std::string cafeProbed = plat_text::HashedShortName(kCafe, 1);
  const std::string clashProbed = plat_text::HashedShortName(kCafeClash, 1);
  struct Case {
    const char* what;
    std::vector<plat_text::FolderName> names;
    std::vector<std::string> aliases;
  };
  const Case cases[] = {
      {"cafe first", {Named(kCafeClash, 200), Named(kCafe, 100)}, {clashProbed, plain}},
      {"clash first", {Named(kCafeClash, 100), Named(kCafe, 200)}, {plain, cafeProbed}},
      {"the same nanosecond: by name", {Named(kCafe, 100, 5), Named(kCafeClash, 100, 5)}, {cafeProbed, plain}},
      {"the later one left", {Named(kCafe, 100)}, {plain}},
      // The one move there is: the file it clashed with left, and the later
      // one falls back to its own plain alias.
      {"the first one left", {Named(kCafeClash, 200)}, {plain}},
      // A name always names itself, whenever it came.
      {"a name like the alias", {Named("caf~wzfe.mid", 500), Named(kCafe, 100)}, {"", cafeProbed}},
  };
  for (const Case& c : cases) EXPECT_EQ(plat_text::AssignShortNames(c.names), c.aliases) << c.what;
}

TEST(ShortNames, AFileLeavingOrArrivingChangesNoOtherAlias) {
  std::vector<plat_text::FolderName> folder;
  for (int i = 1; i <= 12; i++) folder.push_back(Named("F\xC3\xBCr Elise " + std::to_string(i) + ".mid", i));
  for (const char* name : {kCafe, kCafeGrave, "caf\xC3\xAB.mid", kKorean, "F\xC3\xBCr Elise", "a.mid"})
    folder.push_back(Named(name, 100 + (long long)folder.size()));
  std::vector<std::string> all = plat_text::AssignShortNames(folder);
  for (size_t i = 0; i < folder.size(); i++) {
    std::string plain = folder[i].name == "a.mid" ? "" : plat_text::HashedShortName(folder[i].name, 0);
    EXPECT_EQ(all[i], plain) << folder[i].name;
  }

  for (size_t gone = 0; gone < folder.size(); gone++) {
    std::vector<plat_text::FolderName> left = folder;
    left.erase(left.begin() + gone);
    std::vector<std::string> expected = all;
    expected.erase(expected.begin() + gone);
    EXPECT_EQ(plat_text::AssignShortNames(left), expected) << folder[gone].name << " left";
  }
  // Newcomers, one of them clashing with café, and the order of arrival
  // turned round: every alias there was stays.
  std::vector<plat_text::FolderName> more = folder;
  more.push_back(Named(kCafeClash, 1000));
  more.push_back(Named("F\xC3\xBCr Elise 0.mid", 1001));
  for (size_t i = 0; i < folder.size(); i++) more[i].arrivalSeconds = 500 - (long long)i;
  std::vector<std::string> now = plat_text::AssignShortNames(more);
  EXPECT_EQ(std::vector<std::string>(now.begin(), now.begin() + folder.size()), all);
  EXPECT_EQ(now[folder.size()], plat_text::HashedShortName(kCafeClash, 1));
}

// The parts of the numbered aliases that lists saved before hold.
TEST(ShortNames, BasisFromTheNameAlone) {
  struct Case {
    std::string name;
    std::string base;
    std::string extension;
  };
  const Case cases[] = {
      {kFurElise, "FURELI", "MID"},
      {kCafe, "CAFE", "MID"},
      {kClair, "CLAIRD", "MID"},
      {kEmoji, "SONG", "MID"},
      {kPopE, kPopUtf8, "MID"},                                   // six CP932 bytes
      {std::string("a") + kPopUtf8 + "\xC3\xA9.mid", std::string("A") + "\xE3\x83\x9D\xE3\x83\x83", "MID"},
      {"x+y,z;w=v[1]\xC3\xA9.midi", "X_Y_Z_", "MID"},             // invalid characters, extension cut
      {"\xC3\xA9t\xC3\xA9.tar.gz", "ETETAR", "GZ"},               // inner dots dropped
      {"\xC3\xA9l\xC3\xA8ve", "ELEVE", ""},                       // no extension
      {"...\xC3\xA9t\xC3\xA9", "ETE", ""},                        // leading dots are no extension
      {"\xC5\x81\xC3\xB3" "d\xC5\xBA.mid", "LODZ", "MID"},        // Latin Extended-A
      {"\xEF\xBD\xB1\xC3\xA9.mid", "\xEF\xBD\xB1" "E", "MID"},    // half-width katakana: one byte
      {"song.m\xC3\xA9" "d", "SONG", "MED"},
  };
  for (const Case& c : cases) {
    plat_text::ShortNameBasis basis = plat_text::ShortNameBasisOf(c.name);
    EXPECT_EQ(basis.base, c.base) << c.name;
    EXPECT_EQ(basis.extension, c.extension) << c.name;
  }
}

TEST(ShortNames, NothingLeftOfTheBaseGivesAStableHash) {
  plat_text::ShortNameBasis korean = plat_text::ShortNameBasisOf(kKorean);
  ASSERT_EQ(korean.base.size(), 4u);
  for (char c : korean.base) EXPECT_TRUE(isxdigit((unsigned char)c) && !islower((unsigned char)c)) << korean.base;
  EXPECT_EQ(korean.extension, "MID");
  // The same on every machine and run: a fixed function of the name's bytes.
  EXPECT_EQ(korean.base, "763E");  // FNV-1a of the bytes, folded to 16 bits
  EXPECT_EQ(plat_text::ShortNameBasisOf("\xEB\x85\xB8\xEB\x9E\x98 2.mid").base, "2");
  EXPECT_NE(plat_text::ShortNameBasisOf("\xEB\x85\xB8.mid").base, korean.base);
}

TEST(ShortNames, NumberCutsTheBase) {
  plat_text::ShortNameBasis fur = {"FURELI", "MID"};
  EXPECT_EQ(plat_text::NumberedShortName(fur, 1), "FURELI~1.MID");
  EXPECT_EQ(plat_text::NumberedShortName(fur, 9), "FURELI~9.MID");
  EXPECT_EQ(plat_text::NumberedShortName(fur, 10), "FUREL~10.MID");
  EXPECT_EQ(plat_text::NumberedShortName(fur, 123), "FURE~123.MID");
  EXPECT_EQ(plat_text::NumberedShortName({"ELEVE", ""}, 2), "ELEVE~2");
  // A double-byte character is never cut in half: ポップ is six bytes, and
  // "~10" leaves room for five.
  plat_text::ShortNameBasis pop = {kPopUtf8, "MID"};
  EXPECT_EQ(plat_text::NumberedShortName(pop, 10), std::string("\xE3\x83\x9D\xE3\x83\x83") + "~10.MID");
}

TEST(ShortNames, OldListsNumberedByArrivalWithinTheFolder) {
  // "cafè" sorts before "café", but café came first.
  std::vector<plat_text::FolderName> names = {Named(kCafeGrave, 200), Named("a.mid", 50), Named(kCafe, 100)};
  std::vector<std::string> aliases = plat_text::AssignNumberedShortNames(names);
  EXPECT_EQ(aliases[0], "CAFE~2.MID");
  EXPECT_EQ(aliases[1], "");
  EXPECT_EQ(aliases[2], "CAFE~1.MID");

  // The same second: the nanoseconds, then the name decide.
  names = {Named(kCafe, 100, 7), Named(kCafeGrave, 100, 3)};
  aliases = plat_text::AssignNumberedShortNames(names);
  EXPECT_EQ(aliases[0], "CAFE~2.MID");
  EXPECT_EQ(aliases[1], "CAFE~1.MID");
  names = {Named(kCafe, 100, 3), Named(kCafeGrave, 100, 3)};
  aliases = plat_text::AssignNumberedShortNames(names);
  EXPECT_EQ(aliases[0], "CAFE~2.MID");
  EXPECT_EQ(aliases[1], "CAFE~1.MID");
}

TEST(ShortNames, OldListsNumbersAvoidTheFolderNames) {
  // A file literally named like an alias keeps its name (in any case); the
  // alias moves past it.
  std::vector<plat_text::FolderName> names = {Named("cafe~1.mid", 500), Named(kCafe, 100),
                                              Named("CAFE~2.MID", 1)};
  std::vector<std::string> aliases = plat_text::AssignNumberedShortNames(names);
  EXPECT_EQ(aliases[1], "CAFE~3.MID");

  // Ten of one basis: the tenth is cut to make room for its number; another
  // basis is numbered on its own.
  names.clear();
  for (int i = 0; i < 10; i++) names.push_back(Named("F\xC3\xBCrEli" + std::to_string(i) + ".mid", i));
  names.push_back(Named("F\xC3\xBCrElX.mid", 100));
  aliases = plat_text::AssignNumberedShortNames(names);
  EXPECT_EQ(aliases[0], "FURELI~1.MID");
  EXPECT_EQ(aliases[8], "FURELI~9.MID");
  EXPECT_EQ(aliases[9], "FUREL~10.MID");
  EXPECT_EQ(aliases[10], "FURELX~1.MID");

  // Thousands of one stem, numbered as many times, the stem cut shorter at
  // each tenfold; a literal name among the numbers is passed by.
  names.clear();
  for (int i = 0; i < 3000; i++) names.push_back(Named("F\xC3\xBCr Elise " + std::to_string(i) + ".mid", i));
  names.push_back(Named("FURE~100.MID", 0));
  aliases = plat_text::AssignNumberedShortNames(names);
  EXPECT_EQ(aliases[8], "FURELI~9.MID");
  EXPECT_EQ(aliases[98], "FUREL~99.MID");
  EXPECT_EQ(aliases[99], "FURE~101.MID");
  EXPECT_EQ(aliases[997], "FURE~999.MID");
  EXPECT_EQ(aliases[998], "FUR~1000.MID");
  EXPECT_EQ(aliases[999], "FUR~1001.MID");
  EXPECT_EQ(aliases[2998], "FUR~3000.MID");
  EXPECT_EQ(aliases[3000], "");
}


// What the programs read when they open a path: its bytes, or "(none)".
std::string OpenedBytes(const std::string& windowsPath) {
  HANDLE file = CreateFileA(windowsPath.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return "(none)";
  char bytes[64] = {};
  DWORD got = 0;
  bool read = ReadFile(file, bytes, sizeof bytes, &got, NULL);
  CloseHandle(file);
  return read ? std::string(bytes, got) : "(none)";
}

TEST(ShortNames, PathsUseAndResolveAliases) {
  kernel_test::ScratchDir dir;
  std::string folder = dir.Host("F\xC3\xBCr Elise");  // a folder that needs one too
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  WriteHostFile(folder + "/" + kCafe, "first");

  std::string windows;
  ASSERT_TRUE(plat_text::HostPathToWindows(folder + "/" + kCafe, &windows));
  EXPECT_EQ(windows, dir.Windows("FUR~MD52\\CAF~WZFE.MID"));
  std::string host;
  ASSERT_TRUE(plat_text::WindowsPathToHost(windows.c_str(), &host));
  EXPECT_EQ(host, folder + "/" + kCafe);
  // Case does not matter to the alias, and the folder alone resolves.
  ASSERT_TRUE(plat_text::WindowsPathToHost(dir.Windows("fur~md52\\Caf~wzfe.mid").c_str(), &host));
  EXPECT_EQ(host, folder + "/" + kCafe);
  ASSERT_TRUE(plat_text::WindowsPathToHost(dir.Windows("FUR~MD52").c_str(), &host));
  EXPECT_EQ(host, folder);
  // An alias that names nothing stays as it is (and opens nothing): cafè's
  // before cafè is there.
  ASSERT_TRUE(plat_text::WindowsPathToHost(dir.Windows("FUR~MD52\\CAF~AS8P.MID").c_str(), &host));
  EXPECT_EQ(host, folder + "/CAF~AS8P.MID");
  EXPECT_EQ(OpenedBytes(dir.Windows("FUR~MD52\\CAF~AS8P.MID")), "(none)");

  // A name of the same stem that arrives later has its own alias.
  WriteHostFileAfter(folder, kCafeGrave, kCafe, "x");
  ASSERT_TRUE(plat_text::HostPathToWindows(folder + "/" + kCafe, &windows));
  EXPECT_EQ(windows, dir.Windows("FUR~MD52\\CAF~WZFE.MID"));
  ASSERT_TRUE(plat_text::HostPathToWindows(folder + "/" + kCafeGrave, &windows));
  EXPECT_EQ(windows, dir.Windows("FUR~MD52\\CAF~AS8P.MID"));
  ASSERT_TRUE(plat_text::WindowsPathToHost(windows.c_str(), &host));
  EXPECT_EQ(host, folder + "/" + kCafeGrave);

  // Through the file calls, as the programs open songs.
  EXPECT_EQ(OpenedBytes(dir.Windows("FUR~MD52\\CAF~WZFE.MID")), "first");
  EXPECT_EQ(OpenedBytes(dir.Windows("FUR~MD52\\CAF~AS8P.MID")), "x");
}

TEST(ShortNames, AFileLeavingOrAClashArrivingMovesNoAliasOnDisk) {
  kernel_test::ScratchDir dir;
  const std::string names[] = {"F\xC3\xBCr Elise 1.mid", "F\xC3\xBCr Elise 2.mid", "F\xC3\xBCr Elise 3.mid"};
  WriteHostFile(dir.Host(names[0]), names[0]);
  WriteHostFileAfter(dir.host(), names[1], names[0], names[1]);
  WriteHostFileAfter(dir.host(), names[2], names[1], names[2]);
  std::string windows[3];
  for (int i = 0; i < 3; i++) ASSERT_TRUE(plat_text::HostPathToWindows(dir.Host(names[i]), &windows[i]));
  EXPECT_EQ(windows[2], dir.Windows("FUR~SEKS.MID"));

  // The first leaves: the others keep theirs, and its own names nothing.
  ASSERT_EQ(unlink(dir.Host(names[0]).c_str()), 0);
  EXPECT_EQ(OpenedBytes(windows[0]), "(none)");
  for (int i = 1; i < 3; i++) {
    std::string now;
    ASSERT_TRUE(plat_text::HostPathToWindows(dir.Host(names[i]), &now));
    EXPECT_EQ(now, windows[i]);
    EXPECT_EQ(OpenedBytes(windows[i]), names[i]);
  }
  // A later name whose plain alias is the third's takes another.
  const std::string clash = "F\xC3\xBCr Elise 783416.mid";
  ASSERT_EQ(plat_text::HashedShortName(clash, 0), "FUR~SEKS.MID");
  WriteHostFileAfter(dir.host(), clash, names[2], "clash");
  EXPECT_EQ(OpenedBytes(windows[2]), names[2]);
  std::string clashWindows;
  ASSERT_TRUE(plat_text::HostPathToWindows(dir.Host(clash), &clashWindows));
  EXPECT_EQ(clashWindows, dir.Windows(plat_text::HashedShortName(clash, 1)));
  EXPECT_EQ(OpenedBytes(clashWindows), "clash");
}

TEST(ShortNames, TheSameNameHasTheSameAliasInAnyFolderAndAfterACopy) {
  kernel_test::ScratchDir dir;
  const std::string names[] = {kFurElise, kCafe, kCafeGrave, kKorean, kPopE};
  const std::string folders[] = {"one", "two", "copy"};
  for (const std::string& folder : folders) ASSERT_EQ(mkdir(dir.Host(folder).c_str(), 0755), 0);
  for (const std::string& name : names) WriteHostFile(dir.Host("one/" + name), name);
  // Another folder holds some of them, in another order, with others.
  WriteHostFile(dir.Host("two/" + std::string("caf\xC3\xAB.mid")), "other");
  WriteHostFile(dir.Host("two/" + names[4]), names[4]);
  WriteHostFile(dir.Host("two/" + names[1]), names[1]);
  // A copy of the first into a fresh folder, the last name first.
  for (int i = 4; i >= 0; i--) {
    std::string bytes;
    ASSERT_TRUE(ReadHostFile(dir.Host("one/" + names[i]), &bytes));
    WriteHostFile(dir.Host("copy/" + names[i]), bytes);
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string expected = plat_text::HashedShortName(name, 0);
    for (const std::string& folder : folders) {
      if (!HostFileExists(dir.Host(folder + "/" + name))) continue;
      std::string alias;
      ASSERT_TRUE(plat_text::ShortNameInFolder(dir.Host(folder), name, &alias)) << folder;
      EXPECT_EQ(alias, expected) << folder;
      std::string host;
      ASSERT_TRUE(plat_text::LongNameInFolder(dir.Host(folder), alias, &host)) << folder;
      EXPECT_EQ(host, name) << folder;
    }
  }
}

// Lists saved by the last release hold numbered aliases. Such an alias names
// what that release numbered so over the folder as it stands: names by
// arrival, ties by name, each the lowest number whose alias is no other name
// of the folder and no number given before. Unchanged folders play as they
// did; where a namesake came later the old numbers stay; where one left, the
// numbers after it move down, as they did in that release.
TEST(ShortNames, NumberedAliasesOfOldListsNameWhatTheLastReleaseNumbered) {
  const std::string one = "F\xC3\xBCr Elise 1.mid", two = "F\xC3\xBCr Elise 2.mid", zero = "F\xC3\xBCr Elise 0.mid";
  struct Case {
    const char* what;
    std::vector<std::string> steps;  // "+name": a file comes (after those before); "-name": it leaves
    std::vector<std::pair<std::string, std::string>> lookups;  // alias, the name it opens ("" none)
  };
  const Case cases[] = {
      {"unchanged, two of one stem", {"+" + one, "+" + two},
       {{"FURELI~1.MID", one}, {"fureli~2.mid", two}, {"FURELI~3.MID", ""}, {"FURELI~01.MID", ""},
        {"FURELI~.MID", ""}}},
      {"unchanged, the second name came first", {"+" + two, "+" + one},
       {{"FURELI~1.MID", two}, {"FURELI~2.MID", one}}},
      {"unchanged, two stems and their new aliases",
       {"+" + std::string(kCafe), "+" + std::string(kCafeGrave), "+" + std::string(kKorean)},
       {{"CAFE~1.MID", kCafe}, {"CAFE~2.MID", kCafeGrave}, {"763E~1.MID", kKorean},
        {"CAF~WZFE.MID", kCafe}, {"CAF~AS8P.MID", kCafeGrave}}},
      {"a name like a number pushes the numbers on", {"+FURELI~1.MID", "+" + one, "+" + two},
       {{"FURELI~1.MID", "FURELI~1.MID"}, {"FURELI~2.MID", one}, {"FURELI~3.MID", two}}},
      {"a namesake came after the save", {"+" + one, "+" + two, "+" + zero},
       {{"FURELI~1.MID", one}, {"FURELI~2.MID", two}, {"FURELI~3.MID", zero}}},
      {"the first left: the second takes its number", {"+" + one, "+" + two, "-" + one},
       {{"FURELI~1.MID", two}, {"FURELI~2.MID", ""}}},
      {"the second left", {"+" + one, "+" + two, "-" + two}, {{"FURELI~1.MID", one}, {"FURELI~2.MID", ""}}},
      {"the first left and a namesake came", {"+" + one, "+" + two, "-" + one, "+" + zero},
       {{"FURELI~1.MID", two}, {"FURELI~2.MID", zero}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kernel_test::ScratchDir dir;
    std::string last;
    for (const std::string& step : c.steps) {
      std::string name = step.substr(1);
      if (step[0] == '-') {
        ASSERT_EQ(unlink(dir.Host(name).c_str()), 0) << name;
        continue;
      }
      if (last.empty())
        WriteHostFile(dir.Host(name), name);
      else
        WriteHostFileAfter(dir.host(), name, last, name);
      last = name;
    }
    for (const auto& lookup : c.lookups) {
      const std::string& alias = lookup.first;
      const std::string& name = lookup.second;
      EXPECT_EQ(OpenedBytes(dir.Windows(alias)), name.empty() ? "(none)" : name) << alias;
      if (name == alias) continue;  // a name of its own: no alias to look up
      std::string host;
      EXPECT_EQ(plat_text::LongNameInFolder(dir.host(), alias, &host), !name.empty()) << alias;
      if (!name.empty()) {
        EXPECT_EQ(host, name) << alias;
      }
    }
    // The programs are given, and lists now store, the new form.
    for (const std::string& step : c.steps) {
      std::string name = step.substr(1);
      if (step[0] == '-' || !plat_text::NeedsShortName(name) || !HostFileExists(dir.Host(name))) continue;
      std::string windows;
      ASSERT_TRUE(plat_text::HostPathToWindows(dir.Host(name), &windows)) << name;
      EXPECT_EQ(windows, dir.Windows(plat_text::HashedShortName(name, 0))) << name;
    }
  }
}

TEST(ShortNames, NumberedAliasesOfOldListsInPathsAndFolders) {
  kernel_test::ScratchDir dir;
  ASSERT_EQ(mkdir(dir.Host("F\xC3\xBCr Elise").c_str(), 0755), 0);  // FURELI with no extension
  WriteHostFile(dir.Host("F\xC3\xBCr Elise/x.mid"), "x");
  WriteHostFileAfter(dir.host(), kFurElise, "F\xC3\xBCr Elise", "fur");
  std::string host;
  ASSERT_TRUE(plat_text::WindowsPathToHost(dir.Windows("FURELI~1\\x.mid").c_str(), &host));
  EXPECT_EQ(host, dir.Host("F\xC3\xBCr Elise/x.mid"));
  EXPECT_EQ(OpenedBytes(dir.Windows("FURELI~1\\x.mid")), "x");
  EXPECT_EQ(OpenedBytes(dir.Windows("FURELI~1.MID")), "fur");
  // Ten of one stem: the tenth's base is cut to make room for its number.
  kernel_test::ScratchDir ten;
  std::string last;
  for (int i = 0; i < 10; i++) {
    std::string name = "F\xC3\xBCrEli" + std::to_string(i) + ".mid";
    if (last.empty())
      WriteHostFile(ten.Host(name), name);
    else
      WriteHostFileAfter(ten.host(), name, last, name);
    last = name;
  }
  EXPECT_EQ(OpenedBytes(ten.Windows("FURELI~9.MID")), "F\xC3\xBCrEli8.mid");
  EXPECT_EQ(OpenedBytes(ten.Windows("FUREL~10.MID")), "F\xC3\xBCrEli9.mid");
}

// Within an AliasScope each folder is aliased once, and a folder that
// changes meanwhile is read again: the answers are those of a fresh look,
// also where a copy sets the folder's time back.
TEST(ShortNames, AScopeSeesItsFoldersChange) {
  kernel_test::ScratchDir dir;
  WriteHostFile(dir.Host(kCafe), "cafe");
  WriteHostFileAfter(dir.host(), kFurElise, kCafe, "fur");
  struct stat before;
  ASSERT_EQ(stat(dir.host().c_str(), &before), 0);
  // A folder is kept only once its times have settled (a few seconds).
  sleep(4);
  plat_text::AliasScope scope;
  std::string windows, host;
  ASSERT_TRUE(plat_text::HostPathToWindows(dir.Host(kCafe), &windows));
  EXPECT_EQ(windows, dir.Windows("CAF~WZFE.MID"));
  EXPECT_EQ(OpenedBytes(dir.Windows("FUR~K9ER.MID")), "fur");

  // A name that clashes with café comes and café goes, the folder's time
  // set back each time.
  const struct timespec back[2] = {before.st_atim, before.st_mtim};
  WriteHostFileAfter(dir.host(), kCafeClash, kFurElise, "clash");
  ASSERT_EQ(utimensat(AT_FDCWD, dir.host().c_str(), back, 0), 0);
  ASSERT_TRUE(plat_text::HostPathToWindows(dir.Host(kCafeClash), &windows));
  EXPECT_EQ(windows, dir.Windows(plat_text::HashedShortName(kCafeClash, 1)));
  EXPECT_EQ(OpenedBytes(windows), "clash");
  ASSERT_EQ(unlink(dir.Host(kCafe).c_str()), 0);
  ASSERT_EQ(utimensat(AT_FDCWD, dir.host().c_str(), back, 0), 0);
  EXPECT_EQ(OpenedBytes(dir.Windows("CAF~WZFE.MID")), "clash");
  EXPECT_FALSE(plat_text::HostPathToWindows(dir.Host(kCafe), &windows));
  ASSERT_TRUE(plat_text::HostPathToWindows(dir.Host(kCafeClash), &windows));
  EXPECT_EQ(windows, dir.Windows("CAF~WZFE.MID"));
  EXPECT_EQ(OpenedBytes(dir.Windows("FUR~K9ER.MID")), "fur");
}

// A listing gives each name as the programs see it: its code page 932 form
// or its alias, the same as a path of it gives; patterns match the aliases.
TEST(ShortNames, ListingsGiveTheAliases) {
  kernel_test::ScratchDir dir;
  const std::vector<std::string> names = {kCafe, kCafeClash, kFurElise, kKorean, kPopE, "a.mid",
                                          std::string(kPopUtf8) + ".mid"};
  std::string last;
  for (const std::string& name : names) {
    if (last.empty())
      WriteHostFile(dir.Host(name), name);
    else
      WriteHostFileAfter(dir.host(), name, last, name);
    last = name;
  }
  WriteHostFile(dir.Host("\xC2\xA5.mid"), "yen");     // no form at all: not listed
  WriteHostFile(dir.Host("back\\slash.mid"), "bs");   // would read back as a folder
  struct Case {
    const char* pattern;
    std::vector<std::string> names;  // host names whose forms are found
  };
  const Case cases[] = {
      {"*", names},
      {"CAF~*.MID", {kCafe, kCafeClash}},
      {"caf~wzfe.mid", {kCafe}},
      {"*.MID", names},
      {"_~*", {kKorean}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    std::vector<std::string> expected;
    for (const std::string& name : c.names) {
      std::string windows;
      ASSERT_TRUE(plat_text::HostPathToWindows(dir.Host(name), &windows)) << name;
      expected.push_back(windows.substr(windows.rfind('\\') + 1));
    }
    std::vector<std::string> found;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(dir.Windows(c.pattern).c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do found.push_back(data.cFileName);
    while (FindNextFileA(search, &data));
    FindClose(search);
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
  }
}

TEST(ShortNames, NamesWithoutAnAliasAreStillRefused) {
  kernel_test::ScratchDir dir;
  WriteHostFile(dir.Host("\xC2\xA5.mid"), "x");  // yen sign
  std::string windows;
  EXPECT_FALSE(plat_text::HostPathToWindows(dir.Host("\xC2\xA5.mid"), &windows));
  // A name that is not there has no alias yet.
  EXPECT_FALSE(plat_text::HostPathToWindows(dir.Host(kCafe), &windows));
  // Spelled names keep their own form, Japanese ones included.
  WriteHostFile(dir.Host(std::string(kPopUtf8) + ".mid"), "x");
  ASSERT_TRUE(plat_text::HostPathToWindows(dir.Host(std::string(kPopUtf8) + ".mid"), &windows));
  EXPECT_EQ(windows, dir.Windows(std::string(kPopCp932) + ".mid"));
}

}  // namespace
