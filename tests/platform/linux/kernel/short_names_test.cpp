// Short aliases for names code page 932 cannot spell: the rule that builds
// them, the numbering within a folder, and the paths that use them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

plat_text::FolderName Named(const std::string& name, long long seconds, long nanoseconds = 0) {
  return plat_text::FolderName{name, seconds, nanoseconds};
}

TEST(ShortNames, NumberedByArrivalWithinTheFolder) {
  // "cafè" sorts before "café", but café came first.
  std::vector<plat_text::FolderName> names = {Named(kCafeGrave, 200), Named("a.mid", 50), Named(kCafe, 100)};
  std::vector<std::string> aliases = plat_text::AssignShortNames(names);
  EXPECT_EQ(aliases[0], "CAFE~2.MID");
  EXPECT_EQ(aliases[1], "");
  EXPECT_EQ(aliases[2], "CAFE~1.MID");

  // The same second: the nanoseconds, then the name decide.
  names = {Named(kCafe, 100, 7), Named(kCafeGrave, 100, 3)};
  aliases = plat_text::AssignShortNames(names);
  EXPECT_EQ(aliases[0], "CAFE~2.MID");
  EXPECT_EQ(aliases[1], "CAFE~1.MID");
  names = {Named(kCafe, 100, 3), Named(kCafeGrave, 100, 3)};
  aliases = plat_text::AssignShortNames(names);
  EXPECT_EQ(aliases[0], "CAFE~2.MID");
  EXPECT_EQ(aliases[1], "CAFE~1.MID");
}

TEST(ShortNames, AliasesAvoidTheFolderNames) {
  // A file literally named like an alias keeps its name (in any case); the
  // alias moves past it.
  std::vector<plat_text::FolderName> names = {Named("cafe~1.mid", 500), Named(kCafe, 100),
                                              Named("CAFE~2.MID", 1)};
  std::vector<std::string> aliases = plat_text::AssignShortNames(names);
  EXPECT_EQ(aliases[1], "CAFE~3.MID");

  // Ten of one basis: the tenth is cut to make room for its number; another
  // basis is numbered on its own.
  names.clear();
  for (int i = 0; i < 10; i++) names.push_back(Named("F\xC3\xBCrEli" + std::to_string(i) + ".mid", i));
  names.push_back(Named("F\xC3\xBCrElX.mid", 100));
  aliases = plat_text::AssignShortNames(names);
  EXPECT_EQ(aliases[0], "FURELI~1.MID");
  EXPECT_EQ(aliases[8], "FURELI~9.MID");
  EXPECT_EQ(aliases[9], "FUREL~10.MID");
  EXPECT_EQ(aliases[10], "FURELX~1.MID");
}


TEST(ShortNames, PathsUseAndResolveAliases) {
  kernel_test::ScratchDir dir;
  std::string folder = dir.Host("F\xC3\xBCr Elise");  // a folder that needs one too
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  WriteHostFile(folder + "/" + kCafe, "first");

  std::string windows;
  ASSERT_TRUE(plat_text::HostPathToWindows(folder + "/" + kCafe, &windows));
  EXPECT_EQ(windows, dir.Windows("FURELI~1\\CAFE~1.MID"));
  std::string host;
  ASSERT_TRUE(plat_text::WindowsPathToHost(windows.c_str(), &host));
  EXPECT_EQ(host, folder + "/" + kCafe);
  // Case does not matter to the alias, and the folder alone resolves.
  ASSERT_TRUE(plat_text::WindowsPathToHost(dir.Windows("fureli~1\\Cafe~1.mid").c_str(), &host));
  EXPECT_EQ(host, folder + "/" + kCafe);
  ASSERT_TRUE(plat_text::WindowsPathToHost(dir.Windows("FURELI~1").c_str(), &host));
  EXPECT_EQ(host, folder);
  // An alias that names nothing stays as it is (and opens nothing).
  ASSERT_TRUE(plat_text::WindowsPathToHost(dir.Windows("FURELI~1\\CAFE~2.MID").c_str(), &host));
  EXPECT_EQ(host, folder + "/CAFE~2.MID");

  // A clashing name that arrives later takes the next number.
  WriteHostFileAfter(folder, kCafeGrave, kCafe, "x");
  ASSERT_TRUE(plat_text::HostPathToWindows(folder + "/" + kCafe, &windows));
  EXPECT_EQ(windows, dir.Windows("FURELI~1\\CAFE~1.MID"));
  ASSERT_TRUE(plat_text::HostPathToWindows(folder + "/" + kCafeGrave, &windows));
  EXPECT_EQ(windows, dir.Windows("FURELI~1\\CAFE~2.MID"));
  ASSERT_TRUE(plat_text::WindowsPathToHost(windows.c_str(), &host));
  EXPECT_EQ(host, folder + "/" + kCafeGrave);

  // Through the file calls, as the programs open songs.
  HANDLE file = CreateFileA(dir.Windows("FURELI~1\\CAFE~1.MID").c_str(), GENERIC_READ, FILE_SHARE_READ, NULL,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  char bytes[8] = {};
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(file, bytes, sizeof bytes, &got, NULL));
  EXPECT_EQ(std::string(bytes, got), "first");
  CloseHandle(file);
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
