// The dialogs' filter lists and the code page 932 path pieces they rely on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/comdlg/comdlg_internal.h"

namespace {

// The bytes of a literal with its NULs, without the one the compiler adds.
template <size_t N>
std::string Bytes(const char (&literal)[N]) {
  // N counts the compiler's NUL: for "\0\0" it is 3 and the result has 2 bytes. Without the
  // explicit length the string would end at its first NUL.
  return std::string(literal, N - 1);
}

// A pattern has to cover the whole name, so "*.mid" takes neither "a.mid.txt" nor "amid", whose
// dot is missing. A "?" stands for exactly one character: "a?.mid" fits "ab.mid" but not
// "abc.mid". An empty list matches nothing.
TEST(ComdlgFilters, PatternListsMatchLikeTheSystemCaseInsensitively) {
  struct Case {
    const char* patterns;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.mid;*.midi;*.rmi", "a.mid", true},
      {"*.mid;*.midi;*.rmi", "A.MID", true},
      {"*.mid;*.midi;*.rmi", "song.Midi", true},
      {"*.mid;*.midi;*.rmi", "x.rmi", true},
      {"*.mid;*.midi;*.rmi", "a.mid.txt", false},
      {"*.mid;*.midi;*.rmi", "amid", false},
      {"*.snl", "list.SNL", true},
      {"*.snl", "list.snl2", false},
      {"*.*", "noextension", true},  // as on the system, "*.*" is every file
      {"*", "anything.at.all", true},
      {"a?.mid", "ab.mid", true},
      {"a?.mid", "abc.mid", false},
      {"*.mid; *.rmi", "b.rmi", true},  // spaces around the parts
      {"*.mid", "\xE3\x82\xBD.MID", true},  // a UTF-8 name, katakana so
      {"", "a.mid", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.patterns) + " / " + c.name);
    EXPECT_EQ(c.matches, comdlg::MatchesPatternList(c.patterns, c.name));
  }
}

// Pairs and raw text are separate results. The label "Lone" has no pattern, so it gives no pair,
// yet it stays in raw. Raw keeps the NUL after each part and drops only the final one.
TEST(ComdlgFilters, FilterPairsAreReadUpToTheDoubleNul) {
  struct Case {
    const char* what;
    std::string filter;  // what the caller passes, its double NUL included
    std::vector<std::string> labels;
    std::vector<std::string> patterns;
    std::string raw;
  } cases[] = {
      {"two pairs", Bytes("MIDI\0*.mid;*.midi\0All File\0*.*\0\0"), {"MIDI", "All File"},
       {"*.mid;*.midi", "*.*"}, Bytes("MIDI\0*.mid;*.midi\0All File\0*.*\0")},
      {"one pair", Bytes("Sonrel_List(*.snl)\0*.snl\0\0"), {"Sonrel_List(*.snl)"}, {"*.snl"},
       Bytes("Sonrel_List(*.snl)\0*.snl\0")},
      {"a label without its pattern ends the list", Bytes("MIDI\0*.mid\0Lone\0\0"), {"MIDI"},
       {"*.mid"}, Bytes("MIDI\0*.mid\0Lone\0")},
      {"empty", Bytes("\0\0"), {}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<comdlg::FilterPair> pairs;
    std::string raw;
    comdlg::ReadFilters(c.filter.data(), &pairs, &raw);
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(c.labels.size(), pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
      EXPECT_EQ(c.labels[i], pairs[i].label);
      EXPECT_EQ(c.patterns[i], pairs[i].pattern);
    }
    EXPECT_EQ(c.raw, raw);
  }
  std::vector<comdlg::FilterPair> pairs;
  std::string raw;
  // A null filter is allowed and gives no pairs.
  comdlg::ReadFilters(nullptr, &pairs, &raw);
  EXPECT_TRUE(pairs.empty());
}

// A search for the last backslash byte would cut 83 5C in half. The folder loses its closing
// backslash except at a root, where "Z:\" keeps it. A path without a separator, or with nothing
// after the last one, does not split.
TEST(ComdlgPaths, SplittingSkipsTheTrailBytesOfDoubleByteCharacters) {
  struct Case {
    std::string path;
    bool splits;
    std::string directory;
    std::string name;
  } cases[] = {
      {"Z:\\home\\u\\a.mid", true, "Z:\\home\\u", "a.mid"},
      {"Z:\\a.mid", true, "Z:\\", "a.mid"},
      // katakana so is 83 5C: its second byte is no separator
      {"Z:\\m\\\x83\x5C.mid", true, "Z:\\m", "\x83\x5C.mid"},
      {"Z:\\\x83\x5C\\b.mid", true, "Z:\\\x83\x5C", "b.mid"},
      {"Z:\\\x83\x5C", true, "Z:\\", "\x83\x5C"},
      {"Z:/home/a.mid", true, "Z:/home", "a.mid"},
      {"a.mid", false, "", ""},
      {"Z:\\dir\\", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string directory, name;
    EXPECT_EQ(c.splits, comdlg::SplitPath(c.path, &directory, &name));
    if (c.splits) {
      EXPECT_EQ(c.directory, directory);
      EXPECT_EQ(c.name, name);
      // JoinPath puts a backslash between the parts, so a path written with slashes would not come
      // back the same.
      if (c.path.find('/') == std::string::npos) {
        EXPECT_EQ(c.path, comdlg::JoinPath(directory, name));
      }
    }
  }
  EXPECT_TRUE(comdlg::IsRootDirectory("Z:\\"));
  // This ends in the byte 5C as well, but as the second half of a character.
  EXPECT_FALSE(comdlg::IsRootDirectory("Z:\\\x83\x5C"));
  EXPECT_FALSE(comdlg::IsRootDirectory("Z:"));
}

// One "*" or "?" anywhere is enough. Empty text and ordinary names, with or without a folder, are
// not wildcard text.
TEST(ComdlgPaths, InitialTextWithWildcardsIsAFilterView) {
  EXPECT_TRUE(comdlg::IsWildcardText("*.snl"));
  EXPECT_TRUE(comdlg::IsWildcardText("*.mid;*.midi;*.rmi"));
  EXPECT_TRUE(comdlg::IsWildcardText("song?.mid"));
  EXPECT_FALSE(comdlg::IsWildcardText(""));
  EXPECT_FALSE(comdlg::IsWildcardText("Z:\\m\\a.mid"));
  EXPECT_FALSE(comdlg::IsWildcardText("\x83\x5C.mid"));
}

}  // namespace
