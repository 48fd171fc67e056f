// The layouts a chosen file or several leave in the caller's buffers: the
// offsets, the title, the double NUL, and what too small a buffer gets.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/linux/plat_text.h"
#include "platform/testhooks.h"
#include "platform/win32.h"
#include "tests/platform/linux/comdlg/comdlg_fixture.h"
#include "tests/support/scratch_files.h"

using namespace comdlg_test;

namespace {

// ---------------------------------------------------------------- single file

struct SingleCase {
  const char* name;
  int extensionFromName;  // offset in the name after its dot; -1: at the NUL; -2: zero
};

// The extension offset counts from the start of the path and follows the last dot: in
// "two.dots.rmi" that is 9 bytes into the name. Without a dot it points at the closing NUL, and
// with a dot at the very end it is zero.
TEST_F(ComdlgTest, SingleFileLayoutWithDoubleNulOffsetsAndTitle) {
  const SingleCase cases[] = {
      {"a.mid", 2},
      {"two.dots.rmi", 9},
      {"noextension", -1},
      {"trailingdot.", -2},
  };
  for (const SingleCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Windows(MakeFile(c.name));
    testhooks::QueueDialogFile(path);
    Buffer file(256);
    Buffer title(64);
    OPENFILENAMEA ofn = MakeOfn(&file, kMidiOpenFlags, kMidiFilter);
    ofn.lpstrFileTitle = title.data();
    ofn.nMaxFileTitle = title.size;
    ASSERT_TRUE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(0u, CommDlgExtendedError());
    // Even a single file is followed by two NULs when the buffer has room for them.
    EXPECT_EQ(path + std::string(2, '\0'), file.Bytes(path.size() + 2));
    size_t nameOffset = path.size() - strlen(c.name);
    EXPECT_EQ(nameOffset, ofn.nFileOffset);
    EXPECT_EQ('\\', path[nameOffset - 1]);
    size_t expectedExtension = c.extensionFromName == -1   ? path.size()
                               : c.extensionFromName == -2 ? 0
                                                           : nameOffset + c.extensionFromName;
    EXPECT_EQ(expectedExtension, ofn.nFileExtension);
    EXPECT_EQ(std::string(c.name) + '\0', title.Bytes(strlen(c.name) + 1));
    EXPECT_TRUE(file.GuardIntact());
    EXPECT_TRUE(title.GuardIntact());
  }
}

// The title's size includes its NUL. With 64 there are 63 bytes for text: 31 double-byte
// characters take 62, and the byte left over stays unused because it would hold half a character.
// With a single "a" in front, 1 + 62 fills all 63.
TEST_F(ComdlgTest, FileTitleThatDoesNotFitIsCutToItsBufferAtAWholeCharacter) {
  // Names in code page 932; the dialog still succeeds with the whole path.
  std::string kanji40;  // 40 double-byte characters, 84 bytes with ".mid"
  for (int i = 0; i < 40; ++i) kanji40 += "\x89\xB9";
  std::string so40;  // katakana "so", whose trail byte is a backslash
  for (int i = 0; i < 40; ++i) so40 += "\x83\x5C";
  struct Case {
    const char* label;
    std::string name;
    DWORD maxTitle;
    std::string title;
  };
  const Case cases[] = {
      {"fits", "twelve_bytes", 13, "twelve_bytes"},
      {"one byte short", "twelve_bytes", 12, "twelve_byte"},
      {"only the NUL", "twelve_bytes", 1, ""},
      {"100 bytes", std::string(96, 'L') + ".mid", 64, std::string(63, 'L')},
      {"40 kanji", kanji40 + ".mid", 64, kanji40.substr(0, 62)},  // the 32nd would be halved
      {"odd start", "a" + kanji40 + ".mid", 64, "a" + kanji40.substr(0, 62)},
      {"trail backslashes", so40 + ".mid", 64, so40.substr(0, 62)},
      {"kanji fits", kanji40.substr(0, 56) + ".mid", 64, kanji40.substr(0, 56) + ".mid"},
  };
  // A short folder: the whole path must fit the 256-byte file buffer.
  std::string folder = MakeShortScratchDir("comdlg");
  ASSERT_FALSE(folder.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Names on disk are UTF-8, while the table holds code page 932, the form in which the title
    // comes back.
    std::string host = folder + "/" + plat_text::Cp932ToUtf8(c.name.c_str());
    WriteHostFile(host, "MThd");
    std::string path = Windows(host);
    testhooks::QueueDialogFile(path);
    Buffer file(256);
    // Exactly as large as the size passed in, so a title that is one byte too long shows up in the
    // guard check.
    Buffer title(c.maxTitle, "");
    OPENFILENAMEA ofn = MakeOfn(&file, kMidiOpenFlags, kMidiFilter);
    ofn.lpstrFileTitle = title.data();
    ofn.nMaxFileTitle = c.maxTitle;
    ASSERT_TRUE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(0u, CommDlgExtendedError());
    // Only the title is cut; the path stays whole and the call reports no error.
    EXPECT_EQ(path, std::string(file.data()));
    EXPECT_EQ(path.size() - c.name.size(), ofn.nFileOffset);
    EXPECT_EQ(c.title, std::string(title.data()));
    EXPECT_TRUE(title.GuardIntact());
    EXPECT_TRUE(file.GuardIntact());
  }
  // This folder was made by the test itself, apart from the fixture's scratch folder, so it is
  // removed here.
  RemoveScratchTree(folder);
}

TEST_F(ComdlgTest, PathLongerThanTheFileBufferFailsAndLeavesTheTitleAlone) {
  // 300 bytes of path: past MIDI OPEN's 256 even with a short name.
  std::string host = scratch + "/" + std::string(150, 'd');
  // Split over two levels because Linux limits one name to 255 bytes. The two parts alone give 150
  // + 1 + 124 = 275 bytes, so the path is too long wherever the scratch folder lies.
  ASSERT_EQ(0, mkdir(host.c_str(), 0755));
  host += "/" + std::string(120, 'e') + ".mid";
  WriteHostFile(host, "MThd");
  std::string path = Windows(host);
  ASSERT_GT(path.size(), 256u);
  testhooks::QueueDialogFile(path);
  Buffer file(256);
  Buffer title(64, "kept");
  OPENFILENAMEA ofn = MakeOfn(&file, kMidiOpenFlags, kMidiFilter);
  ofn.lpstrFileTitle = title.data();
  ofn.nMaxFileTitle = 64;
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  EXPECT_EQ((DWORD)FNERR_BUFFERTOOSMALL, CommDlgExtendedError());
  // The size it would have needed, in the first two bytes.
  EXPECT_EQ(path.size() + 1, (unsigned char)file.data()[0] | (unsigned char)file.data()[1] << 8);
  // The size check comes before any title is written, so a failed call leaves the old text in
  // place.
  EXPECT_EQ("kept", std::string(title.data()));
  EXPECT_TRUE(file.GuardIntact());
  EXPECT_TRUE(title.GuardIntact());
}

// ---------------------------------------------------------------- several files

TEST_F(ComdlgTest, MultiSelectExplorerLayoutForThreeNames) {
  std::vector<std::string> names = {"a.mid", "b.midi", "c.rmi"};
  for (const std::string& name : names) MakeFile(name);
  std::string directory = Windows(scratch);
  testhooks::QueueDialogFiles(directory, names);
  // The wildcard text that was there on entry is overwritten from the first byte.
  Buffer file(512, "*.mid;*.midi;*.rmi");
  OPENFILENAMEA ofn = MakeOfn(&file, kAddFlags, kMidiFilter);
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  std::string expected = directory + '\0' + "a.mid" + '\0' + "b.midi" + '\0' + "c.rmi" + '\0' + '\0';
  EXPECT_EQ(expected, file.Bytes(expected.size()));
  // The offset skips the folder and its NUL and lands on the "a" of "a.mid".
  EXPECT_EQ(directory.size() + 1, ofn.nFileOffset);
  EXPECT_NE('\\', directory.back());
  EXPECT_TRUE(file.GuardIntact());
}

// A root is the one folder that ends in a backslash here. "Z:\" takes 3 bytes and its NUL one
// more, so the first name starts at 4.
TEST_F(ComdlgTest, MultiSelectInARootDirectoryKeepsTheRootBackslash) {
  // No existence checks here, so names that are in no root directory will do.
  std::vector<std::string> names = {"sonrel-absent-1.mid", "sonrel-absent-2.mid"};
  testhooks::QueueDialogFiles("Z:\\", names);
  Buffer file(512, "");
  OPENFILENAMEA ofn = MakeOfn(&file, OFN_ALLOWMULTISELECT | OFN_EXPLORER, kMidiFilter);
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  std::string expected = std::string("Z:\\") + '\0' + names[0] + '\0' + names[1] + '\0' + '\0';
  EXPECT_EQ(expected, file.Bytes(expected.size()));
  EXPECT_EQ(4, ofn.nFileOffset);
}

// With one name the folder and the name are joined by a backslash and no NUL stands between them.
// A reader can therefore tell the layouts apart by the byte before nFileOffset: a NUL for several
// names, a backslash for one.
TEST_F(ComdlgTest, OneFileInAMultiSelectDialogIsAFullPathWithSecondNul) {
  std::string path = Windows(MakeFile("only.mid"));
  testhooks::QueueDialogFiles(Windows(scratch), {"only.mid"});
  Buffer file(512, "*.mid;*.midi;*.rmi");
  OPENFILENAMEA ofn = MakeOfn(&file, kAddFlags, kMidiFilter);
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(path + std::string(2, '\0'), file.Bytes(path.size() + 2));
  EXPECT_EQ(path.size() - strlen("only.mid"), ofn.nFileOffset);
}

// ---------------------------------------------------------------- too small

TEST_F(ComdlgTest, SelectionThatDoesNotFitReturnsZeroAndTheNeededSize) {
  std::string nameA = "first.mid", nameB = "second.mid";
  MakeFile(nameA);
  MakeFile(nameB);
  std::string directory = Windows(scratch);
  std::string single = directory + "\\" + nameA;
  // The folder, each name with its NUL, and the NUL that ends the list. For a 20-byte folder that
  // is 20 + 1 + 9 + 1 + 10 + 1 + 1 = 43.
  size_t severalNeeded = directory.size() + 1 + nameA.size() + 1 + nameB.size() + 1 + 1;
  struct Case {
    const char* what;
    DWORD flags;
    bool several;
    // A multi-select dialog needs room for the second NUL even with one file, hence + 2. A
    // single-select one gets by with + 1, although it writes a second NUL when there is space.
    size_t needed;
  } cases[] = {
      {"single-select path", kMidiOpenFlags, false, single.size() + 1},
      {"multi-select one path", kAddFlags, false, single.size() + 2},
      {"multi-select two names", kAddFlags, true, severalNeeded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Tries one byte too few and then the exact size, so a limit that is off by one in either
    // direction fails.
    for (int slack = -1; slack <= 0; ++slack) {
      SCOPED_TRACE(slack);
      if (c.several) {
        testhooks::QueueDialogFiles(directory, {nameA, nameB});
      } else {
        testhooks::QueueDialogFile(single);
      }
      DWORD maxFile = static_cast<DWORD>(c.needed + slack);
      Buffer file(maxFile, "*.mid");
      OPENFILENAMEA ofn = MakeOfn(&file, c.flags, kMidiFilter);
      BOOL result = GetOpenFileNameA(&ofn);
      EXPECT_TRUE(file.GuardIntact());
      if (slack < 0) {
        EXPECT_FALSE(result);
        EXPECT_EQ((DWORD)FNERR_BUFFERTOOSMALL, CommDlgExtendedError());
        // The low byte comes first: 300 would be stored as 2C 01, and 0x2C + (1 << 8) gives 300
        // again. The casts keep bytes from 0x80 up from turning negative.
        unsigned needed = (unsigned char)file.data()[0] | ((unsigned char)file.data()[1] << 8);
        EXPECT_EQ(c.needed, needed);
      } else {
        EXPECT_TRUE(result);
        EXPECT_EQ(0u, CommDlgExtendedError());
      }
    }
  }
}

}  // namespace
