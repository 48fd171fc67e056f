/* A slow disk for the tests: a FUSE pass-through of SOURCE at MOUNTPOINT
 * that waits DELAY_MS before every operation and keeps the number of
 * operations so far in COUNTER (eight bytes, rewritten after each one).
 *   slow_fs SOURCE MOUNTPOINT DELAY_MS COUNTER
 * Runs in the foreground, one operation at a time, until unmounted; with
 * SLOW_FS_LOG set it names each operation on standard error. */
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

// Each FUSE callback first goes through Slow, which counts the operation, publishes the count and
// sleeps, and then makes the matching system call on the source tree. Paths are mapped by Real,
// while calls on an open file use the descriptor that Open or Create left in the file handle and
// that Release closes. System call failures go back to FUSE as negative errno values. The state
// below is plain, unlocked memory: main sets it before mounting, and the single-threaded loop it
// asks for keeps Slow from running twice at once.
static char source[PATH_MAX];
static long delayMs;
// Stays -1 when the counter file cannot be opened; operations are then still counted and delayed,
// but not written out.
static int counterFd = -1;
static uint64_t operations;

static int logging;

// The count is written before the sleep and before the real call, so a reader of the counter sees
// an operation that is still waiting, and failed operations count too.
static void Slow(const char* what, const char* path) {
  operations++;
  if (logging) fprintf(stderr, "slow_fs: %s %s\n", what, path);
  // Writing at offset 0 replaces the same eight bytes each time, in the machine's own byte order.
  if (counterFd >= 0) pwrite(counterFd, &operations, sizeof operations, 0);
  // The delay is split because nanosleep rejects a nanosecond part of a second or more: 1500 ms
  // becomes 1 s and 500000000 ns.
  struct timespec wait = {delayMs / 1000, (delayMs % 1000) * 1000000L};
  // When a signal interrupts the sleep, nanosleep stores the time left in wait, so the loop sleeps
  // only the remainder.
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

// FUSE paths begin with a slash, so plain joining works: source /srv/a and path /b give /srv/a/b.
static void Real(char* out, const char* path) { snprintf(out, PATH_MAX, "%s%s", source, path); }

// Expands to a declaration and a call, so it needs a block of its own and cannot be the body of an
// unbraced if.
#define REAL(name) char name[PATH_MAX]; Real(name, path)
// Returns from the calling function on success as well as on failure; nothing after it runs.
#define CHECK(call) return (call) < 0 ? -errno : 0

static void* Init(struct fuse_conn_info* connection, struct fuse_config* config) {
  (void)connection;
  // Passes on the st_ino values from the source, so hard links to one file show the same inode
  // number.
  config->use_ino = 1;
  // The kernel keeps names and attributes for as long as FUSE file systems
  // let it by default (a second); SLOW_FS_NO_CACHE makes every look-up
  // reach us.
  if (getenv("SLOW_FS_NO_CACHE") != NULL) {
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
  }
  return NULL;
}

static int GetAttr(const char* path, struct stat* info, struct fuse_file_info* file) {
  Slow(__func__, path);
  // With an open file the descriptor answers and the function ends here; the path is used only
  // when there is none.
  if (file != NULL) CHECK(fstat((int)file->fh, info));
  REAL(real);
  CHECK(lstat(real, info));
}

static int ReadLink(const char* path, char* buffer, size_t size) {
  Slow(__func__, path);
  REAL(real);
  // readlink adds no terminator, so one byte is kept back for it; a longer target is cut to size -
  // 1 bytes.
  ssize_t length = readlink(real, buffer, size - 1);
  if (length < 0) return -errno;
  buffer[length] = 0;
  return 0;
}

static int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset,
                   struct fuse_file_info* file, enum fuse_readdir_flags flags) {
  (void)offset;
  (void)file;
  (void)flags;
  Slow(__func__, path);
  REAL(real);
  DIR* folder = opendir(real);
  if (folder == NULL) return -errno;
  struct dirent* entry;
  while ((entry = readdir(folder)) != NULL) {
    struct stat info;
    memset(&info, 0, sizeof info);
    info.st_ino = entry->d_ino;
    // d_type holds the file type bits of st_mode shifted down by 12: DT_DIR is 4, and 4 << 12 is
    // 0x4000, which is S_IFDIR.
    info.st_mode = (mode_t)entry->d_type << 12;
    // Offset 0 tells FUSE that the whole folder is listed in one pass, which is why the offset
    // argument can be ignored.
    if (fill(buffer, entry->d_name, &info, 0, 0)) break;
  }
  closedir(folder);
  return 0;
}

static int MakeDir(const char* path, mode_t mode) { Slow(__func__, path); REAL(real); CHECK(mkdir(real, mode)); }
static int Unlink(const char* path) { Slow(__func__, path); REAL(real); CHECK(unlink(real)); }
static int RemoveDir(const char* path) { Slow(__func__, path); REAL(real); CHECK(rmdir(real)); }

// The target is stored as given, without the source prefix; only the link's own path is mapped.
static int Symlink(const char* to, const char* path) { Slow(__func__, path); REAL(real); CHECK(symlink(to, real)); }

static int Rename(const char* from, const char* to, unsigned int flags) {
  Slow(__func__, from);
  char realFrom[PATH_MAX], realTo[PATH_MAX];
  Real(realFrom, from);
  Real(realTo, to);
  // renameat2 carries flags such as RENAME_NOREPLACE through, which plain rename has no way to
  // take.
  CHECK(renameat2(AT_FDCWD, realFrom, AT_FDCWD, realTo, flags));
}

static int Link(const char* from, const char* to) {
  Slow(__func__, from);
  char realFrom[PATH_MAX], realTo[PATH_MAX];
  Real(realFrom, from);
  Real(realTo, to);
  CHECK(link(realFrom, realTo));
}

static int Chmod(const char* path, mode_t mode, struct fuse_file_info* file) {
  Slow(__func__, path);
  if (file != NULL) CHECK(fchmod((int)file->fh, mode));
  REAL(real);
  CHECK(chmod(real, mode));
}

static int Chown(const char* path, uid_t user, gid_t group, struct fuse_file_info* file) {
  Slow(__func__, path);
  if (file != NULL) CHECK(fchown((int)file->fh, user, group));
  REAL(real);
  // lchown changes a symbolic link itself, in step with the lstat in GetAttr.
  CHECK(lchown(real, user, group));
}

static int Truncate(const char* path, off_t size, struct fuse_file_info* file) {
  Slow(__func__, path);
  if (file != NULL) CHECK(ftruncate((int)file->fh, size));
  REAL(real);
  CHECK(truncate(real, size));
}

static int Utimens(const char* path, const struct timespec times[2], struct fuse_file_info* file) {
  Slow(__func__, path);
  if (file != NULL) CHECK(futimens((int)file->fh, times));
  REAL(real);
  CHECK(utimensat(AT_FDCWD, real, times, AT_SYMLINK_NOFOLLOW));
}

static int Create(const char* path, mode_t mode, struct fuse_file_info* file) {
  Slow(__func__, path);
  REAL(real);
  int fd = open(real, file->flags, mode);
  if (fd < 0) return -errno;
  // From here the descriptor belongs to the FUSE handle, until Release closes it.
  file->fh = (uint64_t)fd;
  return 0;
}

static int Open(const char* path, struct fuse_file_info* file) {
  Slow(__func__, path);
  REAL(real);
  // Without O_NOFOLLOW, a real path ending in a symbolic link is followed instead of failing with
  // ELOOP.
  int fd = open(real, file->flags & ~O_NOFOLLOW);
  if (fd < 0) return -errno;
  file->fh = (uint64_t)fd;
  return 0;
}

static int Read(const char* path, char* buffer, size_t size, off_t offset,
                struct fuse_file_info* file) {
  (void)path;
  Slow(__func__, path);
  // The explicit offset leaves the descriptor's own position unused; 0 bytes means end of file.
  ssize_t got = pread((int)file->fh, buffer, size, offset);
  return got < 0 ? -errno : (int)got;
}

static int Write(const char* path, const char* buffer, size_t size, off_t offset,
                 struct fuse_file_info* file) {
  (void)path;
  Slow(__func__, path);
  ssize_t put = pwrite((int)file->fh, buffer, size, offset);
  return put < 0 ? -errno : (int)put;
}

static int StatFs(const char* path, struct statvfs* info) {
  Slow(__func__, path);
  REAL(real);
  CHECK(statvfs(real, info));
}

// FUSE sends this for each close of a descriptor, possibly several times per open, so the
// descriptor must stay open here. Write holds nothing back, so only the delay and the count
// remain.
static int Flush(const char* path, struct fuse_file_info* file) {
  (void)path;
  (void)file;
  Slow(__func__, path);
  return 0;
}

static int Release(const char* path, struct fuse_file_info* file) {
  (void)path;
  Slow(__func__, path);
  close((int)file->fh);
  return 0;
}

static int Fsync(const char* path, int dataOnly, struct fuse_file_info* file) {
  (void)path;
  Slow(__func__, path);
  CHECK(dataOnly ? fdatasync((int)file->fh) : fsync((int)file->fh));
}

// Stores no handle: ReadDir and FsyncDir each open the folder again by its path.
static int OpenDir(const char* path, struct fuse_file_info* file) {
  (void)path;
  (void)file;
  Slow(__func__, path);
  return 0;
}

static int FsyncDir(const char* path, int dataOnly, struct fuse_file_info* file) {
  (void)dataOnly;
  (void)file;
  Slow(__func__, path);
  REAL(real);
  int fd = open(real, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return -errno;
  int result = fsync(fd);
  close(fd);
  return result < 0 ? -errno : 0;
}

static int Access(const char* path, int mask) { Slow(__func__, path); REAL(real); CHECK(access(real, mask)); }

// Operations without an entry here never reach Slow, so they are neither delayed nor counted; the
// same goes for Init.
static const struct fuse_operations kOperations = {
    .getattr = GetAttr,
    .readlink = ReadLink,
    .mkdir = MakeDir,
    .unlink = Unlink,
    .rmdir = RemoveDir,
    .symlink = Symlink,
    .rename = Rename,
    .link = Link,
    .chmod = Chmod,
    .chown = Chown,
    .truncate = Truncate,
    .open = Open,
    .read = Read,
    .write = Write,
    .statfs = StatFs,
    .flush = Flush,
    .release = Release,
    .fsync = Fsync,
    .opendir = OpenDir,
    .readdir = ReadDir,
    .fsyncdir = FsyncDir,
    .init = Init,
    .access = Access,
    .create = Create,
    .utimens = Utimens,
};

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: slow_fs SOURCE MOUNTPOINT DELAY_MS COUNTER\n");
    return 2;
  }
  // The absolute path keeps Real independent of the working directory.
  if (realpath(argv[1], source) == NULL) {
    perror("slow_fs: source");
    return 2;
  }
  // Text that is not a number gives 0, which means no delay.
  delayMs = atol(argv[3]);
  logging = getenv("SLOW_FS_LOG") != NULL;
  counterFd = open(argv[4], O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // -s is what lets Slow work without a lock, and it makes later operations queue behind a
  // sleeping one. default_permissions has the kernel check access from the modes and owners
  // GetAttr reports.
  char* fuseArguments[] = {argv[0], argv[2], "-f", "-s", "-o", "default_permissions", NULL};
  // The kernel has already applied the caller's umask to the modes it sends; clearing ours keeps
  // Create and MakeDir from masking them a second time.
  umask(0);
  return fuse_main(6, fuseArguments, &kOperations, NULL);
}
