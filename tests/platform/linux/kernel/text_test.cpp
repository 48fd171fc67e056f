// Code page 932 text and the Z: path form.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/linux/plat_text.h"

namespace {

// UTF-8 of the characters used below.
const char kSoUtf8[] = "\xE3\x82\xBD";          // katakana so, CP932 83 5C
const char kListUtf8[] = "\xE3\x83\xAA\xE3\x82\xB9\xE3\x83\x88";  // "list" in katakana

struct DecodeCase {
  std::string cp932;
  std::string utf8;
};

TEST(Cp932Text, DecodesCodePage932) {
  const DecodeCase cases[] = {
      {"abc", "abc"},
      {"\\~", "\\~"},                // 0x5C and 0x7E stay ASCII
      {"\x83\x5C", kSoUtf8},           // second byte 0x5C
      {"\x83\x8A\x83\x58\x83\x67", kListUtf8},
      {"\xB1", "\xEF\xBD\xB1"},        // half-width katakana a
      {"\x81\x60", "\xEF\xBD\x9E"},    // wave dash as the system maps it, U+FF5E
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const DecodeCase& c : cases)
    EXPECT_EQ(plat_text::Cp932ToUtf8(c.cp932.data(), c.cp932.size()), c.utf8) << c.cp932;
}

TEST(Cp932Text, InvalidBytesBecomeReplacementCharacters) {
  const DecodeCase cases[] = {
      {"\x81", "\xEF\xBF\xBD"},                // lead byte at the end
      {"a\xA0z", "a\xEF\xBF\xBD" "z"},         // byte with no character
      {"\x81\x20x", "\xEF\xBF\xBD x"},         // lead byte before a space
      {"\x83\x5C\xFF", "\xE3\x82\xBD\xEF\xBF\xBD"},
  };
  for (const DecodeCase& c : cases)
    EXPECT_EQ(plat_text::Cp932ToUtf8(c.cp932.data(), c.cp932.size()), c.utf8) << c.cp932;
  EXPECT_EQ(plat_text::Cp932ToUtf8(nullptr), "");
  EXPECT_EQ(plat_text::Cp932ToUtf8("\x83\x5C"), kSoUtf8);
}

TEST(Cp932Text, EncodesOrRefuses) {
  struct Case {
    const char* utf8;
    bool representable;
    const char* cp932;
  };
  const Case cases[] = {
      {"abc\\~", true, "abc\\~"},
      {kSoUtf8, true, "\x83\x5C"},
      {kListUtf8, true, "\x83\x8A\x83\x58\x83\x67"},
      {"\xEF\xBD\x9E", true, "\x81\x60"},  // U+FF5E
      {"\xC3\xA9", false, ""},              // e acute: not in the code page
      {"\xF0\x9F\x8E\xB5", false, ""},      // a musical note emoji
      {"\xC2\xA5", false, ""},              // yen sign: would come back as a backslash
      {"\xE3\x80\x9C", false, ""},          // U+301C: would come back as U+FF5E
      {"\xFF\xFE", false, ""},              // not UTF-8 at all
  };
  for (const Case& c : cases) {
    std::string out;
    bool ok = plat_text::Utf8ToCp932(c.utf8, &out);
    EXPECT_EQ(ok, c.representable) << c.utf8;
    if (ok && c.representable) {
      EXPECT_EQ(out, c.cp932) << c.utf8;
    }
  }
}

TEST(ZPaths, WindowsToHost) {
  struct Case {
    const char* windows;
    bool ok;
    std::string host;
  };
  const Case cases[] = {
      {"Z:\\home\\u\\a.mid", true, "/home/u/a.mid"},
      {"z:/home/u/a.mid", true, "/home/u/a.mid"},
      {"Z:\\", true, "/"},
      {"Z:", true, "/"},
      {"\\home\\x.snl", true, "/home/x.snl"},  // the current drive's root
      {"a\\b.mid", true, "a/b.mid"},           // relative to the current directory
      {"x.mid", true, "x.mid"},
      {"Z:x.mid", true, "x.mid"},
      {"Z:\\d\\\x83\x5C.mid", true, std::string("/d/") + kSoUtf8 + ".mid"},
      {"Z:\\\x83\x5C\\\x83\x5C", true, std::string("/") + kSoUtf8 + "/" + kSoUtf8},
      {"Z:\\dir\\", true, "/dir/"},
      {"C:\\Windows", false, ""},
      {"D:\\a\\x.mid", false, ""},
      {"\\\\server\\share\\a.mid", false, ""},
      {"Z:\\bad\\\x81", false, ""},  // a lead byte without its trail byte
      {"Z:\\bad\\\xA0", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    std::string host = "unchanged";
    EXPECT_EQ(plat_text::WindowsPathToHost(c.windows, &host), c.ok) << c.windows;
    if (c.ok) {
      EXPECT_EQ(host, c.host) << c.windows;
    }
  }
  std::string host;
  EXPECT_FALSE(plat_text::WindowsPathToHost(nullptr, &host));
}

TEST(ZPaths, HostToWindows) {
  struct Case {
    std::string host;
    bool ok;
    const char* windows;
  };
  const Case cases[] = {
      {"/home/u/a.mid", true, "Z:\\home\\u\\a.mid"},
      {"/", true, "Z:\\"},
      {"//home///u/./a.mid", true, "Z:\\home\\u\\a.mid"},
      {"/home/u/", true, "Z:\\home\\u\\"},
      {std::string("/d/") + kSoUtf8 + ".mid", true, "Z:\\d\\\x83\x5C.mid"},
      {"/a\\b.mid", false, ""},  // a backslash in a name would read as a separator
      {"/x/\xC3\xA9.mid", false, ""},
      {"/x/\xC2\xA5.mid", false, ""},
      {"/x/\xF0\x9F\x8E\xB5", false, ""},
      {"/x/\xFF.mid", false, ""},  // a name that is not UTF-8
      {"", false, ""},
  };
  for (const Case& c : cases) {
    std::string windows = "unchanged";
    EXPECT_EQ(plat_text::HostPathToWindows(c.host, &windows), c.ok) << c.host;
    if (c.ok) {
      EXPECT_EQ(windows, c.windows) << c.host;
    }
  }
}

TEST(ZPaths, RelativeHostPathIsMadeAbsolute) {
  char directory[4096];
  ASSERT_NE(getcwd(directory, sizeof directory), nullptr);
  std::string fromRelative, fromAbsolute;
  ASSERT_TRUE(plat_text::HostPathToWindows("sub/a.mid", &fromRelative));
  ASSERT_TRUE(plat_text::HostPathToWindows(std::string(directory) + "/sub/a.mid", &fromAbsolute));
  EXPECT_EQ(fromRelative, fromAbsolute);
  EXPECT_EQ(fromRelative.compare(0, 3, "Z:\\"), 0);
}

// Every name that gets a Windows form must name the same file again.
TEST(ZPaths, RoundTripNamesTheSameFile) {
  const std::string names[] = {
      "/home/u/a.mid",
      std::string("/") + kSoUtf8 + "/" + kListUtf8 + ".snl",
      "/music/\xEF\xBD\x9E.mid",          // U+FF5E
      "/music/\xE3\x80\x9C.mid",          // U+301C
      "/music/\xC2\xA5.mid",              // yen sign
      "/music/\xE2\x88\x92.mid",          // minus sign
      "/music/\xEF\xBC\x8D.mid",          // full-width hyphen-minus
      "/music/\xE2\x80\x94.mid",          // em dash
      "/music/\xE2\x80\x95.mid",          // horizontal bar
      "/music/\xE2\x88\xA5.mid",          // parallel to
      "/music/\xEF\xBF\xA2.mid",          // full-width not sign
      "/music/\xC2\xAC.mid",              // not sign
      "/music/\xE2\x85\xA0.mid",          // Roman numeral one
      "/music/\xEF\xBD\xB1 b.mid",        // half-width katakana and a space
  };
  for (const std::string& name : names) {
    std::string windows, back;
    if (!plat_text::HostPathToWindows(name, &windows)) continue;  // refused: safe
    ASSERT_TRUE(plat_text::WindowsPathToHost(windows.c_str(), &back)) << name;
    EXPECT_EQ(back, name);
  }
  // The ordinary Japanese names are not among the refused.
  std::string windows;
  EXPECT_TRUE(plat_text::HostPathToWindows(names[1], &windows));
}

TEST(Cp932Text, FitLengthKeepsWholeCharacters) {
  struct Case {
    const char* text;
    size_t capacity;
    size_t fit;
  };
  const Case cases[] = {
      {"abc", 4, 3},
      {"abc", 100, 3},
      {"abc", 3, 2},
      {"abc", 1, 0},
      {"abc", 0, 0},
      {"", 10, 0},
      {"\x83\x5C\x83\x5C", 5, 4},
      {"\x83\x5C\x83\x5C", 4, 2},  // the second character would be cut
      {"a\x83\x5C", 3, 1},
      {"a\x83\x5C", 4, 3},
      {"\xE0\x40x", 3, 2},         // lead byte from the upper range
      {"\xFC\x40x", 3, 2},
      {"\x9F\x40x", 2, 0},
      {"\xA0\xB1x", 3, 2},         // single bytes, not lead bytes
      {"\xDF\xDFx", 3, 2},
      {"ab\x81", 10, 2},           // a lead byte with no trail byte
  };
  for (const Case& c : cases)
    EXPECT_EQ(plat_text::Cp932FitLength(c.text, c.capacity), c.fit)
        << "capacity " << c.capacity << " text " << c.text;
  EXPECT_EQ(plat_text::Cp932FitLength(nullptr, 10), 0u);
}

// The last separator of a program's path: a trail byte 0x5C is part of its
// character, and either slash counts.
TEST(Cp932Text, LastSeparatorSkipsTrailBytes) {
  const size_t none = std::string::npos;
  struct Case {
    const char* path;
    size_t last;
  } cases[] = {
      {"", none},
      {"name.mid", none},
      {"Z:\\a\\b.mid", 4},
      {"Z:\\a/b.mid", 4},
      {"Z:\\", 2},
      {"Z:\\\x83\x5C.mid", 2},  // the 0x5C closes a double-byte character
      {"Z:\\\x83\x5C\\x.mid", 5},
      {"\x83\x5C", none},
      {"ab\\\x81", 2},  // a lead byte at the end stands alone
      {"ab\x81\\", none},  // ... but a lead byte takes the next byte as its trail
  };
  for (const Case& c : cases)
    EXPECT_EQ(plat_text::Cp932LastSeparator(c.path), c.last) << c.path;
}

}  // namespace
