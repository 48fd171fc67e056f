// What the fault tests share: scratch directories of their own, fixtures
// (MIDI files, list files) made here, a second process that holds a file
// open exclusively, a small file system of its own (when this machine lets
// us mount one), and the process's resident memory.
#pragma once

#include <string>
#include <vector>

// A fresh directory under SONREL_TEST_DATA (or /tmp).
std::string MakeScratchDir(const char* prefix);
void WriteHostFile(const std::string& hostPath, const std::string& bytes);
bool ReadHostFile(const std::string& hostPath, std::string* bytes);
bool HostFileExists(const std::string& hostPath);
// The names in a host directory, "." and ".." left out, sorted.
std::vector<std::string> DirectoryNames(const std::string& hostDir);
// The path as the programs see it (Z:\...).
std::string WindowsPath(const std::string& hostPath);
// A Standard MIDI File, format 0, of one note that sounds for `seconds`,
// on instrument `program`.
std::string MidiBytes(double seconds, int program = 0);
// A list file's bytes: each path and its NUL.
std::string ListBytes(const std::vector<std::string>& paths);

// Another process that opens `windowsPath` for reading with share mode 0
// and keeps it open until Release (or the holder's end).
class FileHolder {
 public:
  FileHolder() = default;
  ~FileHolder() { Release(); }
  // True once the other process says it holds the file.
  bool Hold(const std::string& windowsPath);
  void Release();

 private:
  int pid_ = -1;
  int toChild_ = -1;
};

// A tmpfs of `kilobytes` mounted at a fresh directory, for a device that
// really fills up or a folder that really is read-only whoever we are.
// Mount fails cleanly (false, with the reason) where mounting is not
// allowed; the destructor unmounts.
class SmallFileSystem {
 public:
  ~SmallFileSystem();
  bool Mount(int kilobytes, std::string* why);
  bool RemountReadOnly();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

// Resident set size of this process in kilobytes.
long ResidentKilobytes();

// True when the process runs under a sanitizer or valgrind, whose own
// bookkeeping makes resident memory say nothing about ours.
bool MemoryIsInstrumented();
