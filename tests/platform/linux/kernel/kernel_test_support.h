// Shared pieces of the kernel tests: a private scratch directory per test,
// file helpers on the host side, and a child process with pipes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/scratch_files.h"

namespace kernel_test {

// A fresh directory under SONREL_TEST_DATA (or the system's temp dir),
// removed with everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string& host() const { return host_; }
  std::string Host(const std::string& name) const { return host_ + "/" + name; }
  // The program's form of a file in it (ASCII names): Z:\...\name.
  std::string Windows(const std::string& name) const;

 private:
  std::string host_;
};

std::string WindowsForm(const std::string& asciiHostPath);
// The file's bytes; empty when it cannot be read.
std::string ReadHostFile(const std::string& hostPath);

// A child process whose standard input and output are pipes to the test.
class Child {
 public:
  explicit Child(const std::vector<std::string>& arguments);
  ~Child();
  bool started() const { return pid_ > 0; }
  std::string ReadLine();
  void CloseInput();
  // Closes its input and waits; the exit status, or -1.
  int Wait();
  std::string ReadAll();

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
};

}  // namespace kernel_test
