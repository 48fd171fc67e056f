/*
 * Times a program by running it again as a child: the parent passes the write end of a pipe
 * through BENCH_STAMP_FD, and the child sends back one raw double of clock time. Both read the
 * same monotonic clock, so their times can be subtracted. The other helpers convert paths, print
 * figures and reduce recorded audio to levels.
 */
#include "bench/bench_support.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace bench {

double Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

std::string WindowsPath(const std::string& hostPath) {
  // Expects an absolute host path: /tmp/a.mid becomes Z:\tmp\a.mid.
  std::string path = "Z:" + hostPath;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

void Report(const char* name, double value) {
  printf("RESULT %s %.3f\n", name, value);
  fflush(stdout);
}

double TimeChild(const char* self, const char* mode, bool toExit) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  char fdText[16];
  snprintf(fdText, sizeof fdText, "%d", pipeFds[1]);
  double launched = Now();
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    close(pipeFds[0]);
    setenv("BENCH_STAMP_FD", fdText, 1);
    execl(self, self, mode, (char*)NULL);
    _exit(127);
  }
  // With its own write end still open, the parent would wait forever in the read below if the
  // child ended without a stamp.
  close(pipeFds[1]);
  double stamp = -1;
  if (read(pipeFds[0], &stamp, sizeof stamp) != sizeof stamp) stamp = -1;
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  double ended = Now();
  if (stamp < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return toExit ? ended - stamp : stamp - launched;
}

void Stamp() {
  const char* fdText = getenv("BENCH_STAMP_FD");
  if (fdText == NULL) return;
  int fd = atoi(fdText);
  double now = Now();
  if (write(fd, &now, sizeof now) != sizeof now) perror("stamp");
  close(fd);
}

std::vector<uint16_t> WavLevels(const std::string& hostPath) {
  std::vector<uint16_t> levels;
  int fd = open(hostPath.c_str(), O_RDONLY);
  if (fd < 0) return levels;
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got <= 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  close(fd);
  const size_t kHeader = 44;  // the sink's canonical header
  // A frame only partly written at the end of the file is left out.
  for (size_t at = kHeader; at + 4 <= bytes.size(); at += 4) {
    int16_t left = int16_t(bytes[at] | (bytes[at + 1] << 8));
    int16_t right = int16_t(bytes[at + 2] | (bytes[at + 3] << 8));
    // Held as int because -32768 has the magnitude 32768, too large for int16_t but not for
    // uint16_t.
    int a = left < 0 ? -left : left;
    int b = right < 0 ? -right : right;
    levels.push_back(uint16_t(a > b ? a : b));
  }
  return levels;
}

}  // namespace bench
