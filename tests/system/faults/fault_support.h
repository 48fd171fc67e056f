// What the fault tests share: the test support (scratch directories,
// fixture songs and list files, a second process that holds a file open
// exclusively), a small file system of its own (when this machine lets us
// mount one), and the process's resident memory.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/file_holder_client.h"
#include "tests/support/fixture_midi.h"
#include "tests/support/non_files.h"
#include "tests/support/scratch_files.h"
#include "tests/support/windows_path.h"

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

// How long a command on a name that is no file may take: a second, ten
// under valgrind or a sanitizer.
double CommandBound();

// Runs `command` under a HangGuard of five bounds (a hang ends the process
// with a message naming `what`); the seconds it took.
double TimedCommand(const std::string& what, const std::function<void()>& command);

// The name made anew as `kind`: what was there is removed first. Reports a
// failure to the running test.
void ReplaceWithNonFile(const NonFileKind& kind, const std::string& hostPath);
