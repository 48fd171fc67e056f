// Finding the names of a folder that match a pattern.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "platform/testhooks.h"
#include "tests/platform/linux/kernel/files_fixture.h"
#include "tests/platform/linux/kernel/kernel_test_support.h"

using kernel_test::KernelFiles;

namespace {

// Fills a scratch directory with one-byte files and one folder, then runs each pattern through
// FindFirstFileA and FindNextFileA and compares the sorted names with the expected list. Each case
// also checks the error code that ends its search, and a last search looks into a folder that does
// not exist.
TEST_F(KernelFiles, FindFilesListsTheNamesThatMatchTheLastPart) {
  for (const char* name : {"list.snl", "list.snl~sonrel-save0", "list.snl~sonrel-save1f",
                           "LIST.SNL~other", "other.snl"})
    WriteHostFile(dir.Host(name), "x");
  ASSERT_EQ(mkdir(dir.Host("list.snl~sonrel-saved").c_str(), 0755), 0);
  struct Case {
    const char* pattern;
    std::vector<std::string> names;  // empty: none found
  };
  // Expected names stand in byte order, capitals first, because the found ones are sorted before
  // the comparison. A ? stands for exactly one character, so save? takes save0 and saved but not
  // save1f; letter case does not count, so OTHER.SNL finds other.snl.
  const Case cases[] = {
      {"list.snl~sonrel-save*",
       {"list.snl~sonrel-save0", "list.snl~sonrel-save1f", "list.snl~sonrel-saved"}},
      {"list.snl~sonrel-save?", {"list.snl~sonrel-save0", "list.snl~sonrel-saved"}},
      {"list.snl*", {"LIST.SNL~other", "list.snl", "list.snl~sonrel-save0", "list.snl~sonrel-save1f",
                     "list.snl~sonrel-saved"}},
      {"*.snl", {"list.snl", "other.snl"}},
      {"OTHER.SNL", {"other.snl"}},
      {"none*", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(dir.Windows(c.pattern).c_str(), &found);
    std::vector<std::string> names;
    if (search == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    } else {
      do {
        names.push_back(found.cFileName);
        bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        EXPECT_EQ(folder, names.back() == "list.snl~sonrel-saved");
        if (!folder) {
          EXPECT_EQ(found.nFileSizeLow, 1u);
        }
      } while (FindNextFileA(search, &found));
      EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_MORE_FILES);
      EXPECT_TRUE(FindClose(search));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names);
  }
  WIN32_FIND_DATAA found;
  // A missing folder gives a different error from an existing folder without a match.
  EXPECT_EQ(FindFirstFileA(dir.Windows("nowhere\\*").c_str(), &found), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
}

}  // namespace
