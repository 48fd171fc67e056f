/*
 * Runs the holder program with a pipe on its input and another on its output. Hold waits for the
 * line that tells whether the file was opened, and Release closes the input pipe to make the
 * holder leave. TrySharedOpenDuring uses such a holder from inside the layer's open callback.
 */
#include "tests/support/file_holder_client.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/testhooks.h"

extern char** environ;

bool FileHolder::Hold(const std::string& windowsPath, unsigned share) {
  Release();
  // Close-on-exec: no other child started meanwhile keeps these ends, so
  // the holder sees its input end when we close ours.
  int toChild[2], fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0) return false;
  if (pipe2(fromChild, O_CLOEXEC) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 on 0 and 1 stay open across exec, unlike the close-on-exec originals.
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  std::string program = SONREL_FILE_HOLDER;
  std::string shareText = std::to_string(share);
  char* argv[] = {(char*)program.c_str(), (char*)"hold", (char*)windowsPath.c_str(),
                  (char*)shareText.c_str(), nullptr};
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // Were our copy of the output's write end left open, the read below would never see the end of a
  // holder that died silently.
  close(toChild[0]);
  close(fromChild[1]);
  if (spawned != 0) {
    close(toChild[1]);
    close(fromChild[0]);
    return false;
  }
  // Stored before the answer is read, so Release can also reap a holder that said "fail".
  pid_ = pid;
  toChild_ = toChild[1];
  std::string said;
  char c;
  while (said.find('\n') == std::string::npos && read(fromChild[0], &c, 1) == 1) said.push_back(c);
  close(fromChild[0]);
  return said == "held\n";
}

void FileHolder::Release() {
  // Must come before waitpid, which would otherwise wait for a holder still reading.
  if (toChild_ >= 0) close(toChild_);  // the holder ends when its input does
  toChild_ = -1;
  if (pid_ > 0) {
    int status;
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

SharedOpenDuring TrySharedOpenDuring(const std::string& windowsPath,
                                     const std::function<void()>& command) {
  SharedOpenDuring result;
  testhooks::SetOpenInterlude([&](const std::string& opened) {
    if (opened != windowsPath) return;
    result.opens++;
    // Destroyed when the callback returns, so the command goes on without the other process
    // holding the file.
    FileHolder other;
    result.otherGotIn = other.Hold(opened, FILE_SHARE_READ | FILE_SHARE_WRITE);
  });
  command();
  // The callback refers to locals of this function and must not outlive it.
  testhooks::SetOpenInterlude(nullptr);
  return result;
}
