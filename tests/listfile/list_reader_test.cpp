// The reading rule over real files of the layer, the title rule and the cut
// of a text at a code page 932 character boundary.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "listfile/list_file.h"
#include "platform/linux/plat_text.h"
#include "tests/support/scratch_files.h"

namespace {

// Writes byte strings to a scratch file, has ReadListFile hand its entries to a recording sink,
// and compares the result with tables of expected paths and titles. Read() is the usual route: it
// writes, opens, reads and closes, and checks that the returned count equals the entries
// delivered. Tests that change the file during the read, or look at the file position after it,
// open the handle themselves. The remaining tests call the title, text-cutting and lead-byte
// functions directly on strings in memory.
struct Entry {
  std::string path;
  int pathLength;
  int titleStart;
};

// Passed to the reader as the untyped context and cast back in the sink, so it must outlive the
// call to ReadListFile.
struct Collected {
  std::vector<Entry> entries;
  int stopAfter = -1;  // the sink asks to stop after this many, -1 never
};

// The entry is stored before the limit is tested, so the one that triggers the stop is kept: with
// stopAfter 2 the second call records its entry and returns 1. The path is copied up to its NUL,
// apart from pathLength, so that tests can compare the two.
int Collect(void* context, const char* path, int pathLength, int titleStart) {
  Collected* collected = (Collected*)context;
  collected->entries.push_back(Entry{std::string(path), pathLength, titleStart});
  return collected->stopAfter >= 0 && (int)collected->entries.size() >= collected->stopAfter;
}

class ListReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string folder = MakeScratchDir("reader");
    ASSERT_FALSE(folder.empty());
    hostPath = folder + "/list.snl";
  }

  // Each call empties and rewrites the same file, so one test can read several contents in turn.
  // The default share of 0 opens it exclusively, which is why the handle must be closed before the
  // next call. The caller owns the handle.
  HANDLE OpenWith(const std::string& bytes, DWORD share = 0) {
    FILE* file = fopen(hostPath.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
    std::string windowsPath;
    EXPECT_TRUE(plat_text::HostPathToWindows(hostPath, &windowsPath));
    return CreateFileA(windowsPath.c_str(), GENERIC_READ, share, NULL, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, NULL);
  }

  Collected Read(const std::string& bytes, int stopAfter = -1) {
    Collected collected;
    collected.stopAfter = stopAfter;
    HANDLE file = OpenWith(bytes);
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    int count = ReadListFile(file, Collect, &collected);
    CloseHandle(file);
    EXPECT_EQ(count, (int)collected.entries.size());
    return collected;
  }

  std::string hostPath;
};

// A title start equal to the path's length gives an empty title, as for "D:\M\" with 5 of 5; a
// larger one would make substr throw.
std::vector<std::string> Titles(const Collected& collected) {
  std::vector<std::string> titles;
  for (const Entry& entry : collected.entries) titles.push_back(entry.path.substr(entry.titleStart));
  return titles;
}

TEST_F(ListReaderTest, SplitsAtEachNulAndDerivesTitles) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> paths;
    std::vector<std::string> titles;
  };
  // Strings with NULs inside carry an explicit length, since a plain literal would end at its
  // first NUL. The length also decides whether the last NUL belongs to the file: 17 is 11 bytes
  // for the first entry and 6 for an unfinished second. The katakana literal is split because a
  // hex escape would otherwise take in the "a" after it.
  const Case cases[] = {
      {"the two entries of the format's example",
       std::string("D:\\M\\a.mid\0D:\\M\\b.mid\0", 22),
       {"D:\\M\\a.mid", "D:\\M\\b.mid"}, {"a.mid", "b.mid"}},
      {"empty file", "", {}, {}},
      {"no backslash", std::string("abc\0", 4), {"abc"}, {"abc"}},
      {"trailing backslash", std::string("D:\\M\\\0", 6), {"D:\\M\\"}, {""}},
      {"leading NUL", std::string("\0x\0", 3), {"", "x"}, {"", "x"}},
      {"two NULs in a row", std::string("a\0\0b\0", 5), {"a", "", "b"}, {"a", "", "b"}},
      {"final NUL missing", std::string("D:\\M\\a.mid\0D:\\M\\b", 17), {"D:\\M\\a.mid"}, {"a.mid"}},
      {"only a fragment", "D:\\M\\b", {}, {}},
      {"katakana so ends the scan", std::string("D:\\\x83\x5C" "a.mid\0", 11),
       {"D:\\\x83\x5C" "a.mid"}, {"a.mid"}},
      {"bytes above 0x7F kept as they are", std::string("\xFF\x81\\\xE0\0", 5),
       {"\xFF\x81\\\xE0"}, {"\xE0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Collected collected = Read(c.bytes);
    std::vector<std::string> paths;
    for (const Entry& entry : collected.entries) {
      paths.push_back(entry.path);
      EXPECT_EQ(entry.pathLength, (int)entry.path.size());
    }
    EXPECT_EQ(paths, c.paths);
    EXPECT_EQ(Titles(collected), c.titles);
  }
}

TEST_F(ListReaderTest, KeepsWithinTheTablesLimits) {
  std::string bytes;
  // 600 entries exceed the limit of 512, and each path holds its index, so the last one kept must
  // be number 511. The NUL is added as a string of length 1 because appending "\0" would add
  // nothing.
  for (int i = 0; i < 600; i++) bytes += "D:\\" + std::to_string(i) + ".mid" + std::string(1, '\0');
  Collected collected = Read(bytes);
  ASSERT_EQ(collected.entries.size(), 512u);
  EXPECT_EQ(collected.entries[511].path, "D:\\511.mid");

  // 511 bytes is the longest path accepted, 512 with its NUL; one byte more and the entry is
  // dropped. The short "x" and "y" after the long ones show that reading resumes just past the NUL
  // of a skipped entry, and not somewhere inside it.
  std::string fits(511, 'a');
  std::string tooLong(512, 'b');
  std::string farTooLong(5000, 'c');
  collected = Read(fits + std::string(1, '\0') + tooLong + std::string(1, '\0') + "x" +
                   std::string(1, '\0') + farTooLong + std::string(1, '\0') + "y" +
                   std::string(1, '\0'));
  ASSERT_EQ(collected.entries.size(), 3u);
  EXPECT_EQ(collected.entries[0].path, fits);
  EXPECT_EQ(collected.entries[0].pathLength, 511);
  EXPECT_EQ(collected.entries[1].path, "x");  // the long ones are skipped whole
  EXPECT_EQ(collected.entries[2].path, "y");

  // An overlong fragment at the end forms no entry either.
  collected = Read("a" + std::string(1, '\0') + std::string(700, 'z'));
  ASSERT_EQ(collected.entries.size(), 1u);
}

TEST_F(ListReaderTest, StopsWhenTheSinkAsks) {
  // The third entry is complete in the file, so only the sink's answer can keep it out.
  Collected collected = Read(std::string("a\0b\0c\0", 6), 2);
  EXPECT_EQ(collected.entries.size(), 2u);
}

// The sink changes the file behind the reader after the first entry.
struct Changing {
  Collected collected;
  std::string hostPath;
  bool shrink;
};

// Records through Collect but ignores its answer and returns 0, so the reader goes on and meets
// the changed file. The change is made once, when the count is exactly 1.
int ChangeAfterFirst(void* context, const char* path, int pathLength, int titleStart) {
  Changing* changing = (Changing*)context;
  Collect(&changing->collected, path, pathLength, titleStart);
  if (changing->collected.entries.size() == 1) {
    // The first entry takes 11 bytes with its NUL, so a cut at 14 leaves only "D:\" of the second.
    if (changing->shrink) {
      // Cut in the middle of the second entry: the reads then bring no byte.
      if (truncate(changing->hostPath.c_str(), 14) != 0) ADD_FAILURE() << "truncate";
    } else {
      // Adds a complete 12-byte entry after the 22 bytes present when the read began; it must not
      // be delivered.
      FILE* more = fopen(changing->hostPath.c_str(), "ab");
      fwrite("D:\\late.mid\0", 1, 12, more);
      fclose(more);
    }
  }
  return 0;
}

TEST_F(ListReaderTest, ReadsTheSizeTakenAtTheStartAndEndsAtAReadWithNoByte) {
  for (bool shrink : {true, false}) {
    SCOPED_TRACE(shrink ? "shrinks" : "grows");
    // Opened with sharing: a file held exclusively cannot change behind its
    // reader.
    HANDLE file = OpenWith(std::string("D:\\one.mid\0D:\\two.mid\0", 22),
                           FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    Changing changing;
    changing.hostPath = hostPath;
    changing.shrink = shrink;
    int count = ReadListFile(file, ChangeAfterFirst, &changing);
    CloseHandle(file);
    std::vector<std::string> paths;
    for (const Entry& entry : changing.collected.entries) paths.push_back(entry.path);
    // This result needs a reader that has not taken in the second entry before it hands over the
    // first; one that buffered both would still deliver "D:\two.mid".
    if (shrink) {
      EXPECT_EQ(paths, std::vector<std::string>{"D:\\one.mid"});  // the cut one is not an entry
    } else {
      EXPECT_EQ(paths, (std::vector<std::string>{"D:\\one.mid", "D:\\two.mid"}));
    }
    EXPECT_EQ(count, (int)paths.size());
  }
}

TEST_F(ListReaderTest, AnInvalidHandleReadsNothing) {
  Collected collected;
  // The sink must not be called at all, and the count is 0 rather than an error value.
  EXPECT_EQ(ReadListFile(INVALID_HANDLE_VALUE, Collect, &collected), 0);
  EXPECT_TRUE(collected.entries.empty());
}

TEST(ListTitle, StartsAfterTheLastBackslashByte) {
  struct Case {
    std::string path;
    int start;
  };
  // The search goes by bytes, so a 0x5C that is the second half of a double-byte character counts
  // as a backslash: in 61 83 5C 62 it is at index 2 and the title starts at 3. A forward slash
  // does not count. With no backslash the whole path is the title.
  const Case cases[] = {
      {"D:\\a\\x.mid", 5}, {"x.mid", 0},     {"\\x.mid", 1},   {"D:\\dir\\", 7},
      {"", 0},             {"\\", 1},        {"\\\\", 2},      {"a\x83\x5C" "b", 3},
      {"\x83\x5C", 2},     {"D:/a/b.mid", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ListTitleStart(c.path.c_str(), (int)c.path.size()), c.start);
  }
}

TEST(CopyTextCut, CutsAtACharacterBoundaryAndAlwaysTerminates) {
  struct Case {
    const char* name;
    std::string text;
    int capacity;
    std::string expected;
  };
  // The capacity includes the NUL. With 6 there is room for 5 bytes: "ab" and one double-byte
  // character make 4, and a second would need 6, so the cut falls at 4 and a byte stays unused. A
  // lead byte that ends the text itself is copied as it is, since the text was not cut there.
  const Case cases[] = {
      {"fits", "abc", 8, "abc"},
      {"exactly fits", "abcdefg", 8, "abcdefg"},
      {"ascii cut", "abcdefghij", 8, "abcdefg"},
      {"double-byte fits whole", "a\x82\xA0\x82\xA2", 6, "a\x82\xA0\x82\xA2"},
      {"double-byte not halved", "ab\x82\xA0\x82\xA2", 6, "ab\x82\xA0"},
      {"second range of lead bytes", "a\xE0\x40\xFC\x40", 4, "a\xE0\x40"},
      {"half-width katakana is one byte", "\xB1\xB2\xB3\xB4", 3, "\xB1\xB2"},
      {"trail byte 0x5C kept with its lead", "\x83\x5C\x83\x5C", 4, "\x83\x5C"},
      {"lone lead byte at the end", "ab\x83", 8, "ab\x83"},
      {"capacity one", "abc", 1, ""},
      {"empty text", "", 4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[16];
    // The filler shows any write at or past the capacity, which the loop below looks for.
    memset(buffer, 'X', sizeof(buffer));
    CopyTextCut(buffer, c.capacity, c.text.c_str());
    EXPECT_EQ(std::string(buffer), c.expected);
    for (int i = c.capacity; i < (int)sizeof(buffer); i++) EXPECT_EQ(buffer[i], 'X') << i;
  }
  // With a capacity of 0 there is no room even for the NUL, so nothing may be written.
  char untouched = 'X';
  CopyTextCut(&untouched, 0, "abc");
  EXPECT_EQ(untouched, 'X');
}

TEST(EndTextInBuffer, CutsAnUnterminatedTextAtACharacterBoundaryAndLeavesATerminatedOneAlone) {
  struct Case {
    const char* name;
    std::string bytes;  // the whole buffer, NUL or not
    std::string expected;
  };
  // Every case fills 8 bytes. Without a NUL at most 7 can stay, fewer if the 7th is a lead byte:
  // in "abcdef" 89 B9 the lead is the 7th byte and its trail the 8th, so both go and 6 remain. In
  // the odd start, 1 + 3 * 2 = 7 bytes fit exactly and only the "x" is lost.
  const Case cases[] = {
      {"terminated", std::string("abc\0XXXX", 8), "abc"},
      {"NUL in the last byte", std::string("abcdefg\0", 8), "abcdefg"},
      {"ascii full", "abcdefgh", "abcdefg"},
      {"double-byte full", "\x89\xB9\x89\xB9\x89\xB9\x89\xB9", "\x89\xB9\x89\xB9\x89\xB9"},
      {"odd start", "a\x89\xB9\x89\xB9\x89\xB9x", "a\x89\xB9\x89\xB9\x89\xB9"},
      {"lead byte in the last byte", "abcdef\x89\xB9", "abcdef"},
      {"trail byte 0x5C", "\x83\x5C\x83\x5C\x83\x5C\x83\x5C", "\x83\x5C\x83\x5C\x83\x5C"},
      {"half-width katakana", "\xB1\xB2\xB3\xB4\xB5\xB6\xB7\xB8", "\xB1\xB2\xB3\xB4\xB5\xB6\xB7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The copy below takes 8 bytes whatever the case holds, so a case of another length must stop
    // here.
    ASSERT_EQ(c.bytes.size(), 8u);
    char buffer[12];
    memset(buffer, 'Z', sizeof(buffer));  // what lies past the buffer
    memcpy(buffer, c.bytes.data(), 8);
    EndTextInBuffer(buffer, 8);
    EXPECT_EQ(std::string(buffer), c.expected);
    for (int i = 8; i < (int)sizeof(buffer); i++) EXPECT_EQ(buffer[i], 'Z') << i;
  }
  char untouched = 'X';
  EndTextInBuffer(&untouched, 0);
  EXPECT_EQ(untouched, 'X');
}

}  // namespace

TEST(Cp932LeadByte, OnlyTheTwoLeadRangesAreLeadBytes) {
  // Values on both sides of each range's ends, with 0x5C and the half-width katakana 0xB1 and 0xDF
  // as bytes that must stay single.
  const struct {
    unsigned char byte;
    int lead;
  } cases[] = {{0x00, 0}, {0x40, 0}, {0x5C, 0}, {0x7F, 0}, {0x80, 0}, {0x81, 1},
               {0x9F, 1}, {0xA0, 0}, {0xB1, 0}, {0xDF, 0}, {0xE0, 1}, {0xFC, 1},
               {0xFD, 0}, {0xFF, 0}};
  for (const auto& c : cases) EXPECT_EQ(IsCp932LeadByte(c.byte), c.lead) << (int)c.byte;
  // Counting over all 256 values catches a stray lead byte that the table does not list: 31 in the
  // first range and 29 in the second make 60. The sum relies on the function returning exactly 0
  // or 1.
  int leads = 0;
  for (int byte = 0; byte < 256; byte++) leads += IsCp932LeadByte((unsigned char)byte);
  EXPECT_EQ(leads, (0x9F - 0x81 + 1) + (0xFC - 0xE0 + 1));
}

namespace {

// NULs at the end of a file, as a save written in place leaves them before
// its cut, form no entries; empty entries with one of bytes after them do.
TEST_F(ListReaderTest, NulsAtTheEndFormNoEntries) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> paths;
  };
  // An empty entry counts only if something follows it. In "a", NUL, NUL, "b" and three NULs, the
  // second NUL makes an empty entry because "b" comes later, while the last two NULs make none. In
  // the last case the first NUL ends the overlong fragment, which is skipped, and the other two
  // are padding.
  const Case cases[] = {
      {"one entry and padding", std::string("a\0\0\0\0", 5), {"a"}},
      {"an empty entry inside stays", std::string("a\0\0b\0\0\0", 7), {"a", "", "b"}},
      {"nothing but NULs", std::string(600, '\0'), {}},
      {"padding after a fragment too long", std::string(600, 'z') + std::string(3, '\0'), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Collected collected = Read(c.bytes);
    std::vector<std::string> paths;
    for (const Entry& entry : collected.entries) paths.push_back(entry.path);
    EXPECT_EQ(paths, c.paths);
  }
  // 512 entries with empty ones among them still end at the 512th.
  std::string bytes;
  // Each round gives "x" and an empty entry, 599 in all once the trailing empty one is left out,
  // so the limit is reached inside the data. The 512th is an empty one with an "x" after it, so it
  // counts.
  for (int i = 0; i < 300; i++) bytes += std::string("x\0\0", 3);
  Collected collected = Read(bytes);
  EXPECT_EQ(collected.entries.size(), 512u);
}

// A file far longer than any list (a sparse 256 MiB one) is read no further
// than the longest list the format holds: past it no byte can change what is
// read. The test's time limit is the bound against reading it all.
TEST_F(ListReaderTest, AHugeFileIsReadNoFurtherThanTheLongestList) {
  struct Case {
    const char* name;
    std::string head;  // then a hole up to 256 MiB
    std::vector<std::string> paths;
  };
  // The first head puts the first NUL just past the bound, so no entry is ever completed. In the
  // second, two entries of 9 bytes are followed by the hole, which reads as NULs and so counts as
  // padding.
  const Case cases[] = {
      {"no NUL in the longest list's bytes", std::string(LIST_MAX_ENTRIES * LIST_PATH_SIZE, 'x'),
       {}},
      {"entries, then the hole's NULs", std::string("D:\\a.mid\0D:\\b.mid\0", 18),
       {"D:\\a.mid", "D:\\b.mid"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteHostFile(hostPath, c.head);
    // Here truncate lengthens the file to 268,435,456 bytes; the added part reads as zeros without
    // being written.
    ASSERT_EQ(truncate(hostPath.c_str(), 256LL << 20), 0);
    std::string windowsPath;
    ASSERT_TRUE(plat_text::HostPathToWindows(hostPath, &windowsPath));
    HANDLE file = CreateFileA(windowsPath.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    Collected collected;
    // The handle stays open after the read because its position tells how far the reader went: a
    // move of 0 from FILE_CURRENT returns it unchanged. The position must equal the bound even
    // when the entries end after 18 bytes, since another entry could still follow the NULs within
    // it.
    EXPECT_EQ(ReadListFile(file, Collect, &collected), (int)c.paths.size());
    // Read no further than the bound.
    EXPECT_EQ(SetFilePointer(file, 0, NULL, FILE_CURRENT),
              (DWORD)(LIST_MAX_ENTRIES * LIST_PATH_SIZE));
    CloseHandle(file);
    std::vector<std::string> paths;
    for (const Entry& entry : collected.entries) paths.push_back(entry.path);
    EXPECT_EQ(paths, c.paths);
  }
}

}  // namespace
