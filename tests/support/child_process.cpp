/*
 * Starts programs with an environment built by the caller and waits for them by polling. Both
 * spawn functions turn their string vectors into NULL-ended pointer arrays and return a pid, which
 * the caller must then pass to WaitExit or ExitWithin so that the ended child is reaped. Those two
 * need a pid above 0, so a failed spawn has to be caught first.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

void SleepMs(int ms) {
  // 1500 ms becomes 1 s and 500000000 ns; the nanosecond part has to stay below one second.
  struct timespec pause = {ms / 1000, (long)(ms % 1000) * 1000000L};
  nanosleep(&pause, NULL);
}

bool OnPath(const char* program) {
  std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return system(command.c_str()) == 0;
}

std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& prefixes) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != NULL; e++) {
    std::string entry = *e;
    bool drop = false;
    // rfind from position 0 matches at the start only: "DISPLAY=" drops "DISPLAY=:0" but keeps
    // "WAYLAND_DISPLAY=...".
    for (const std::string& prefix : prefixes)
      if (entry.rfind(prefix, 0) == 0) drop = true;
    if (!drop) environment.push_back(entry);
  }
  return environment;
}

pid_t SpawnChild(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                 int closeInChild, bool quiet) {
  std::vector<char*> argv, envp;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(NULL);
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(NULL);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (closeInChild >= 0) posix_spawn_file_actions_addclose(&actions, closeInChild);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, NULL, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

pid_t SpawnLoggedChild(const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment, const std::string& logPath,
                       bool endsWithTest) {
  // Built before fork because allocating memory afterwards is not async-signal-safe.
  std::vector<char*> argv, envp;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(NULL);
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(NULL);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid != 0) return pid;
  // Only async-signal-safe calls from here to exec: the test may have threads.
  if (endsWithTest) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no signal would come; a changed parent pid
    // shows that.
    if (getppid() != parent) _exit(127);
  }
  int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (log >= 0) {
    dup2(log, 1);
    dup2(log, 2);
  }
  // This closes `log` as well; its copies on 1 and 2 stay open.
  for (int fd = 3; fd < 1024; fd++) close(fd);
  execvpe(argv[0], argv.data(), envp.data());
  _exit(127);
}

int WaitExit(pid_t pid, int seconds) {
  for (int waited = 0; waited < seconds * 10; waited++) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    SleepMs(100);
  }
  // SIGKILL cannot be caught, so the blocking wait that reaps the child comes to an end.
  kill(pid, SIGKILL);
  waitpid(pid, NULL, 0);
  return -1;
}

int ExitWithin(pid_t pid, double seconds) {
  struct timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond difference may be negative: from 1.9 s to 2.1 s gives 1 - 0.8 = 0.2.
    double waited = (now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9;
    if (waited > seconds) return -1;
    SleepMs(20);
  }
}
