/*
 * Gives the kernel tests a scratch directory, path conversion and a child process on two pipes.
 * Child spawns its program on construction and keeps the parent's pipe ends for the reads and for
 * CloseInput. The output end stays open until destruction, so what remains in the pipe can still
 * be read after Wait.
 */
#include "tests/platform/linux/kernel/kernel_test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

extern char** environ;

namespace kernel_test {

ScratchDir::ScratchDir() : host_(MakeScratchDir("kernel")) {}

ScratchDir::~ScratchDir() {
  if (host_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(host_, ignored);
}

std::string ScratchDir::Windows(const std::string& name) const { return WindowsForm(Host(name)); }

std::string WindowsForm(const std::string& asciiHostPath) {
  std::string windows = "Z:";
  for (char c : asciiHostPath) windows.push_back(c == '/' ? '\\' : c);
  return windows;
}

std::string ReadHostFile(const std::string& hostPath) {
  std::string bytes;
  ::ReadHostFile(hostPath, &bytes);
  return bytes;
}

Child::Child(const std::vector<std::string>& arguments) {
  int toChild[2], fromChild[2];
  // Close-on-exec keeps the raw pipe ends out of the child, while the dup2 copies on 0 and 1
  // survive. A child that inherited toChild[1] would never see the end of its own input.
  if (pipe2(toChild, O_CLOEXEC) != 0) return;
  if (pipe2(fromChild, O_CLOEXEC) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  close(toChild[0]);
  // While the parent held this write end, ReadAll would never reach end of file.
  close(fromChild[1]);
  input_ = toChild[1];
  output_ = fromChild[0];
}

Child::~Child() {
  if (pid_ > 0) {
    CloseInput();
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (output_ >= 0) close(output_);
}

std::string Child::ReadLine() {
  std::string line;
  char c;
  // One byte per read, so nothing after the newline is taken from a later ReadLine or ReadAll.
  while (output_ >= 0 && read(output_, &c, 1) == 1) {
    if (c == '\n') break;
    line.push_back(c);
  }
  return line;
}

std::string Child::ReadAll() {
  std::string all;
  char chunk[256];
  ssize_t got;
  while (output_ >= 0 && (got = read(output_, chunk, sizeof chunk)) > 0) all.append(chunk, (size_t)got);
  return all;
}

void Child::CloseInput() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

int Child::Wait() {
  if (pid_ <= 0) return -1;
  CloseInput();
  int status = 0;
  pid_t done = waitpid(pid_, &status, 0);
  // A reaped pid may be reused, so -1 keeps the destructor from killing another process.
  pid_ = -1;
  if (done < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace kernel_test
