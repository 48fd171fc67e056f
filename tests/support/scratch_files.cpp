/*
 * Creates, fills, reads and removes the folders and files that tests work in, directly through
 * POSIX and stdio calls. The two folder makers let mkdtemp pick a unique name and return "" on
 * failure, a value that RemoveScratchTree ignores. Writers raise fatal test failures, while
 * readers report a missing file or folder through a false or empty result. No state is kept
 * between calls, so the caller holds the folder's path and must remove it itself.
 */
#include "tests/support/scratch_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

std::string MakeScratchDir(const char* prefix) {
  const char* base = getenv("SONREL_TEST_DATA");
  std::string root = base && *base ? base : "/tmp";
  // The data folder and its parents may not exist yet.
  for (size_t slash = root.find('/', 1); slash != std::string::npos; slash = root.find('/', slash + 1))
    mkdir(root.substr(0, slash).c_str(), 0777);
  // The loop makes only the parents: for "/a/b" it makes "/a", and "/a/b" is made here. Results
  // are ignored because an existing folder is fine, and a real failure shows up in mkdtemp.
  mkdir(root.c_str(), 0777);
  std::string pattern = root + "/" + prefix + "-XXXXXX";
  // mkdtemp overwrites the X's in place, so it needs a writable copy ending in NUL.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  if (!mkdtemp(buffer.data())) {
    ADD_FAILURE() << "mkdtemp failed under " << root;
    return "";
  }
  return buffer.data();
}

std::string MakeShortScratchDir(const char* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  if (!mkdtemp(buffer.data())) {
    ADD_FAILURE() << "mkdtemp failed under /tmp";
    return "";
  }
  return buffer.data();
}

static int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

void RemoveScratchTree(const std::string& hostDir) {
  if (hostDir.empty() || hostDir == "/") return;
  // FTW_DEPTH visits a folder's contents before the folder, since remove() fails on one that isn't
  // empty. A nonzero result from RemoveEntry ends the walk, leaving the rest in place.
  nftw(hostDir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void WriteHostFile(const std::string& hostPath, const std::string& bytes) {
  FILE* file = fopen(hostPath.c_str(), "wb");
  ASSERT_NE(file, nullptr) << hostPath;
  size_t written = fwrite(bytes.data(), 1, bytes.size(), file);
  // Buffered bytes may fail to reach the file only at fclose, so its result counts too. Closing
  // before the assertions keeps a short write from leaking the stream.
  int closed = fclose(file);
  ASSERT_EQ(written, bytes.size()) << hostPath;
  ASSERT_EQ(closed, 0) << hostPath;
}

bool ReadHostFile(const std::string& hostPath, std::string* bytes) {
  FILE* file = fopen(hostPath.c_str(), "rb");
  if (!file) return false;
  bytes->clear();
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) bytes->append(chunk, got);
  fclose(file);
  return true;
}

std::string HostFileBytes(const std::string& hostPath) {
  std::string bytes;
  return ReadHostFile(hostPath, &bytes) ? bytes : std::string();
}

bool HostFileExists(const std::string& hostPath) {
  struct stat info;
  return stat(hostPath.c_str(), &info) == 0;
}

std::vector<std::string> DirectoryNames(const std::string& hostDir) {
  std::vector<std::string> names;
  DIR* directory = opendir(hostDir.c_str());
  if (!directory) return names;
  while (struct dirent* entry = readdir(directory)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(directory);
  std::sort(names.begin(), names.end());
  return names;
}

std::string ListBytes(const std::vector<std::string>& paths) {
  std::string bytes;
  for (const std::string& path : paths) {
    bytes += path;
    bytes.push_back(0);
  }
  return bytes;
}

void WriteHostFileAfter(const std::string& folder, const std::string& name, const std::string& after,
                        const std::string& bytes) {
  struct statx first;
  ASSERT_EQ(statx(AT_FDCWD, (folder + "/" + after).c_str(), 0, STATX_BTIME | STATX_MTIME, &first), 0);
  // The birth time is used where the filesystem records one, otherwise the modification time.
  const struct statx_timestamp& was = (first.stx_mask & STATX_BTIME) ? first.stx_btime : first.stx_mtime;
  for (int attempt = 0; attempt < 200; attempt++) {
    WriteHostFile(folder + "/" + name, bytes);
    struct statx made;
    ASSERT_EQ(statx(AT_FDCWD, (folder + "/" + name).c_str(), 0, STATX_BTIME | STATX_MTIME, &made), 0);
    const struct statx_timestamp& now = (made.stx_mask & STATX_BTIME) ? made.stx_btime : made.stx_mtime;
    if (now.tv_sec > was.tv_sec || (now.tv_sec == was.tv_sec && now.tv_nsec > was.tv_nsec)) return;
    // Rewriting an existing file would keep its birth time, so each retry must create it anew.
    unlink((folder + "/" + name).c_str());
    usleep(2000);
  }
  FAIL() << "the clock did not move";
}
