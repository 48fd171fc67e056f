/*
 * Sets up the files and conditions the fault tests need through host calls, and reads results back
 * by host path. Trouble is reported in two ways: MakeScratchDir, WriteHostFile and WindowsPath
 * record a test failure, while the others return false, -1 or an empty result for the caller to
 * check. FileHolder talks to its child over two pipes: a line from the child says the file is
 * open, and closing the child's input ends it. SmallFileSystem mounts on a directory from
 * MakeScratchDir and takes both away in its destructor.
 */
#include "tests/faults/fault_support.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "platform/linux/plat_text.h"

extern char** environ;

std::string MakeScratchDir(const char* prefix) {
  const char* base = getenv("SONREL_TEST_DATA");
  std::string root = base && *base ? base : "/tmp";
  std::string command = "mkdir -p '" + root + "'";
  if (system(command.c_str()) != 0) ADD_FAILURE() << "cannot make " << root;
  std::string pattern = root + "/" + prefix + "-XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable buffer with its own NUL.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  if (!mkdtemp(buffer.data())) ADD_FAILURE() << "mkdtemp failed under " << root;
  return std::string(buffer.data());
}

void WriteHostFile(const std::string& hostPath, const std::string& bytes) {
  FILE* file = fopen(hostPath.c_str(), "wb");
  // A failed ASSERT leaves only this function; the calling test goes on unless it checks.
  ASSERT_NE(file, nullptr) << hostPath;
  ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  // Buffered bytes may reach the disk only here, so a full disk can show up in fclose alone.
  ASSERT_EQ(fclose(file), 0);
}

bool ReadHostFile(const std::string& hostPath, std::string* bytes) {
  FILE* file = fopen(hostPath.c_str(), "rb");
  if (!file) return false;
  // Cleared only after the open worked: on false the caller's string is untouched.
  bytes->clear();
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) bytes->append(chunk, got);
  fclose(file);
  return true;
}

bool HostFileExists(const std::string& hostPath) {
  struct stat info;
  return stat(hostPath.c_str(), &info) == 0;
}

std::vector<std::string> DirectoryNames(const std::string& hostDir) {
  std::vector<std::string> names;
  DIR* directory = opendir(hostDir.c_str());
  // A directory that cannot be opened looks the same as an empty one.
  if (!directory) return names;
  while (struct dirent* entry = readdir(directory)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(directory);
  std::sort(names.begin(), names.end());
  return names;
}

std::string WindowsPath(const std::string& hostPath) {
  std::string windows;
  EXPECT_TRUE(plat_text::HostPathToWindows(hostPath, &windows)) << hostPath;
  return windows;
}

// Seven bits a byte, highest group first, the top bit set on all but the last. The groups come out
// lowest first, so they are stored and then written backwards: 960 gives 0x40, then 0x87, and is
// written 87 40. Five bytes hold values below 2^35.
static void PutVariable(std::string* out, unsigned long value) {
  unsigned char bytes[5];
  int count = 0;
  bytes[count++] = value & 0x7F;
  while ((value >>= 7) != 0) bytes[count++] = 0x80 | (value & 0x7F);
  while (count > 0) out->push_back((char)bytes[--count]);
}

std::string MidiBytes(double seconds, int program) {
  // 480 ticks a quarter at 120 beats a minute: 960 ticks a second.
  unsigned long ticks = (unsigned long)(seconds * 960.0 + 0.5);
  // A very short note would round to no ticks at all: 0.0005 seconds gives 0.98, cut to 0.
  if (ticks == 0) ticks = 1;
  std::string track;
  // The lengths are spelled out because these literals contain NULs, where a plain conversion
  // would stop.
  track += std::string("\x00\xFF\x51\x03\x07\xA1\x20", 7);  // tempo 500000 us a quarter
  track += std::string("\x00\xC0", 2);
  track.push_back((char)(program & 0x7F));
  track += std::string("\x00\x90\x3C\x40", 4);  // middle C on
  PutVariable(&track, ticks);
  track += std::string("\x80\x3C\x00", 3);  // off
  track += std::string("\x00\xFF\x2F\x00", 4);
  std::string file("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xE0", 14);
  file += "MTrk";
  unsigned long length = track.size();
  // Big-endian, and counting only what follows these four bytes. One second makes a 23-byte track:
  // 00 00 00 17.
  file.push_back((char)(length >> 24));
  file.push_back((char)(length >> 16));
  file.push_back((char)(length >> 8));
  file.push_back((char)length);
  return file + track;
}

std::string ListBytes(const std::vector<std::string>& paths) {
  std::string bytes;
  for (const std::string& path : paths) {
    bytes += path;
    bytes.push_back(0);
  }
  return bytes;
}

bool FileHolder::Hold(const std::string& windowsPath) {
  Release();
  int toChild[2], fromChild[2];
  if (pipe(toChild) != 0) return false;
  if (pipe(fromChild) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  // Were the child to keep this write end, it would never see its input end, and Release would
  // wait forever.
  posix_spawn_file_actions_addclose(&actions, toChild[1]);
  posix_spawn_file_actions_addclose(&actions, fromChild[0]);
  std::string program = FAULT_HOLDER;
  char* argv[] = {(char*)program.c_str(), (char*)"hold", (char*)windowsPath.c_str(), nullptr};
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(toChild[0]);
  // With our copy open, the read loop below would hang if the child died without a word.
  close(fromChild[1]);
  if (spawned != 0) {
    close(toChild[1]);
    close(fromChild[0]);
    return false;
  }
  // Stored before the answer is read, so Release also reaps a child that failed to open the file.
  pid_ = pid;
  toChild_ = toChild[1];
  std::string said;
  char c;
  while (said.find('\n') == std::string::npos && read(fromChild[0], &c, 1) == 1) said.push_back(c);
  close(fromChild[0]);
  return said == "held\n";
}

// The pipe must be closed before the wait, since the child runs until then. Resetting both fields
// makes a second call do nothing.
void FileHolder::Release() {
  if (toChild_ >= 0) close(toChild_);  // the holder ends when its input does
  toChild_ = -1;
  if (pid_ > 0) {
    int status;
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

SmallFileSystem::~SmallFileSystem() {
  // Detaching works even while files are open there. The rmdir must follow, as it removes the bare
  // mount point.
  if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  if (!path_.empty()) rmdir(path_.c_str());
}

bool SmallFileSystem::Mount(int kilobytes, std::string* why) {
  path_ = MakeScratchDir("tmpfs");
  std::string options = "size=" + std::to_string(kilobytes) + "k";
  if (mount("sonrel-faults", path_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    *why = std::string("cannot mount a tmpfs here: ") + strerror(errno);
    return false;
  }
  mounted_ = true;
  return true;
}

bool SmallFileSystem::RemountReadOnly() {
  // Fails while a file on it is open for writing.
  return mount("sonrel-faults", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

long ResidentKilobytes() {
  FILE* file = fopen("/proc/self/statm", "r");
  if (!file) return -1;
  long pages = 0, resident = 0;
  int got = fscanf(file, "%ld %ld", &pages, &resident);
  fclose(file);
  if (got != 2) return -1;
  // statm counts pages: with 4096-byte pages, 250 resident pages are 1000 kilobytes.
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

bool MemoryIsInstrumented() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#else
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#endif
#endif
  // Sanitizers are known when compiling; valgrind shows only at run time, by the library it
  // preloads.
  const char* preload = getenv("LD_PRELOAD");
  return preload && strstr(preload, "vgpreload") != nullptr;
#endif
}
