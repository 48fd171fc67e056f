/* Preloaded into a save child: once armed, counts the file calls that can
 * change what is on disk and sends SIGKILL (or SONREL_KILL_SIGNAL) to the
 * process just before the one numbered SONREL_KILL_AT, so a test can end a save at every call. Only
 * calls on names below SONREL_KILL_SCOPE count: what else the process
 * opens meanwhile (fonts for a paint, say) depends on timing. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static char scope[PATH_MAX];
static size_t scopeLength;

static atomic_long calls;
/* Calls are numbered from 1, so -1 never matches: armed without SONREL_KILL_AT, the shim only
   counts, and sonrel_kill_calls gives the total. */
static long killAt = -1;
static int killSignal = SIGKILL;
static atomic_int armed;

/* Reads the environment when called, not at load, so it can be set up to that moment. The armed
   flag is set last: by then the scope and the numbers are in place and the count is back at 0. */
void sonrel_kill_arm(void) {
  const char* at = getenv("SONREL_KILL_AT");
  const char* within = getenv("SONREL_KILL_SCOPE");
  snprintf(scope, sizeof scope, "%s", within ? within : "");
  scopeLength = strlen(scope);
  killAt = at ? atol(at) : -1;
  /* SONREL_KILL_SIGNAL: another signal than SIGKILL (SIGTERM, a logout's). */
  const char* signalNumber = getenv("SONREL_KILL_SIGNAL");
  killSignal = signalNumber ? atoi(signalNumber) : SIGKILL;
  atomic_store(&calls, 0);
  atomic_store(&armed, 1);
}

long sonrel_kill_calls(void) { return atomic_load(&calls); }

/* An empty scope takes in every path. Otherwise the path must begin with the scope as written:
   under /tmp/t, /tmp/t/a.snl counts and /etc/fonts does not. */
static int InScope(const char* path) {
  return path != NULL && (scopeLength == 0 || strncmp(path, scope, scopeLength) == 0);
}

static int FdInScope(int fd) {
  char link[64], target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, target, sizeof target - 1);
  if (length < 0) return 0;
  target[length] = 0;
  return InScope(target);
}

static int AtInScope(int folder, const char* path) {
  if (path == NULL) return 0;
  /* An absolute path makes the folder irrelevant, as in openat itself; for a relative path below a
     descriptor, the folder's own place decides. */
  if (path[0] == '/' || folder == AT_FDCWD) return InScope(path);
  return FdInScope(folder);
}

static void Count(void) {
  if (!atomic_load(&armed)) return;
  /* The addition returns the count before it, so the first call is number 1 and no two threads
     share a number. With SONREL_KILL_AT=3 the third call finds 2, becomes 3 and signals before it
     is carried out, when two calls have already been let through. */
  long call = atomic_fetch_add(&calls, 1) + 1;
  if (call == killAt) kill(getpid(), killSignal);
}

/* Calls on pipes and sockets (the window thread's wake-ups, whose number
 * depends on timing) are no file calls. */
static void CountFd(int fd) {
  struct stat info;
  if (!atomic_load(&armed)) return;
  /* A descriptor that fstat rejects gets past this test, but has no link for FdInScope to read and
     so is not counted either. */
  if (fstat(fd, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return;
  if (!FdInScope(fd)) return;
  Count();
}


/* RTLD_NEXT finds the definition that comes after this library's, so a wrapper reaches the real
   function instead of itself. Each wrapper keeps the address in its own static. */
#define NEXT(name) static __typeof__(name)* next; if (!next) next = (__typeof__(name)*)dlsym(RTLD_NEXT, #name)

/* Callers pass a mode only when the flags can create a file; reading the argument in other cases
   would be undefined, so 0 stands in. */
static mode_t ModeOf(int flags, va_list list) {
  return (flags & O_CREAT) || (flags & __O_TMPFILE) == __O_TMPFILE ? (mode_t)va_arg(list, int) : 0;
}

/* Counts whatever the flags are, so opens for reading take numbers too. */
int open(const char* path, int flags, ...) {
  va_list list; va_start(list, flags); mode_t mode = ModeOf(flags, list); va_end(list);
  NEXT(open); if (InScope(path)) Count(); return next(path, flags, mode);
}
int open64(const char* path, int flags, ...) {
  va_list list; va_start(list, flags); mode_t mode = ModeOf(flags, list); va_end(list);
  NEXT(open64); if (InScope(path)) Count(); return next(path, flags, mode);
}
int openat(int folder, const char* path, int flags, ...) {
  va_list list; va_start(list, flags); mode_t mode = ModeOf(flags, list); va_end(list);
  NEXT(openat); if (AtInScope(folder, path)) Count(); return next(folder, path, flags, mode);
}
ssize_t write(int fd, const void* bytes, size_t count) { NEXT(write); CountFd(fd); return next(fd, bytes, count); }
ssize_t pwrite(int fd, const void* bytes, size_t count, off_t at) { NEXT(pwrite); CountFd(fd); return next(fd, bytes, count, at); }
int ftruncate(int fd, off_t length) { NEXT(ftruncate); CountFd(fd); return next(fd, length); }
int ftruncate64(int fd, off_t length) { NEXT(ftruncate64); CountFd(fd); return next(fd, length); }
int fsync(int fd) { NEXT(fsync); CountFd(fd); return next(fd); }
int fdatasync(int fd) { NEXT(fdatasync); CountFd(fd); return next(fd); }
/* Counted before the real close, since a closed descriptor no longer has a name to check. */
int close(int fd) { NEXT(close); CountFd(fd); return next(fd); }
int flock(int fd, int operation) { NEXT(flock); CountFd(fd); return next(fd, operation); }
int fchmod(int fd, mode_t mode) { NEXT(fchmod); CountFd(fd); return next(fd, mode); }
int fchown(int fd, uid_t user, gid_t group) { NEXT(fchown); CountFd(fd); return next(fd, user, group); }
/* One rename takes one number, even with both names in scope. */
int rename(const char* from, const char* to) { NEXT(rename); if (InScope(from) || InScope(to)) Count(); return next(from, to); }
int renameat2(int a, const char* from, int b, const char* to, unsigned flags) {
  NEXT(renameat2); if (AtInScope(a, from) || AtInScope(b, to)) Count(); return next(a, from, b, to, flags);
}
int link(const char* from, const char* to) { NEXT(link); if (InScope(from) || InScope(to)) Count(); return next(from, to); }
int linkat(int a, const char* from, int b, const char* to, int flags) {
  NEXT(linkat); if (AtInScope(a, from) || AtInScope(b, to)) Count(); return next(a, from, b, to, flags);
}
int unlink(const char* path) { NEXT(unlink); if (InScope(path)) Count(); return next(path); }
int unlinkat(int folder, const char* path, int flags) { NEXT(unlinkat); if (AtInScope(folder, path)) Count(); return next(folder, path, flags); }
