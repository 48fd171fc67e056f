// Files through the kernel calls: opens and their errors, the exclusive open
// between processes, reads, writes, a full disk, deletion and renaming.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "platform/linux/plat_text.h"
#include "platform/testhooks.h"
#include "tests/platform/linux/kernel/kernel_test_support.h"

using kernel_test::Child;
using kernel_test::ReadHostFile;
using kernel_test::ScratchDir;

namespace {

class KernelFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    testhooks::ResetAll();
    ASSERT_FALSE(dir.host().empty());
  }
  void TearDown() override { testhooks::ResetAll(); }

  HANDLE Open(const std::string& windowsPath, DWORD access, DWORD disposition, DWORD share = 0) {
    return CreateFileA(windowsPath.c_str(), access, share, NULL, disposition,
                       FILE_ATTRIBUTE_NORMAL, NULL);
  }

  std::string Pattern(size_t length) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; i++) bytes[i] = (char)((i * 131 + i / 251) & 0xFF);
    return bytes;
  }

  ScratchDir dir;
};

TEST_F(KernelFiles, OpenFailuresGiveTheSystemsErrors) {
  WriteHostFile(dir.Host("present.snl"), "x");
  ASSERT_EQ(mkdir(dir.Host("folder").c_str(), 0755), 0);
  struct Case {
    std::string path;
    DWORD access;
    DWORD disposition;
    DWORD error;
  };
  const Case cases[] = {
      {dir.Windows("missing.snl"), GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {dir.Windows("nowhere\\missing.snl"), GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {dir.Windows("nowhere\\new.snl"), GENERIC_WRITE, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
      {dir.Windows("present.snl\\inside"), GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {dir.Windows("present.snl"), GENERIC_WRITE, CREATE_NEW, ERROR_FILE_EXISTS},
      {dir.Windows("folder"), GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {dir.Windows("folder"), GENERIC_WRITE, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
      {"C:\\list.snl", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {dir.Windows("bad\x81"), GENERIC_READ, OPEN_EXISTING, ERROR_INVALID_NAME},
      {"", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {dir.Windows("present.snl"), GENERIC_READ, 0, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(Open(c.path, c.access, c.disposition), INVALID_HANDLE_VALUE) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  EXPECT_EQ(ReadHostFile(dir.Host("present.snl")), "x");
  SetLastError(0);
  EXPECT_EQ(CreateFileA(NULL, GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
}

TEST_F(KernelFiles, ReadOnlyFileRefusesWriting) {
  // A file without write permission is read-only for the superuser too, as
  // the read-only attribute is for an administrator.
  WriteHostFile(dir.Host("locked.snl"), "keep");
  ASSERT_EQ(chmod(dir.Host("locked.snl").c_str(), 0444), 0);
  for (DWORD disposition : {(DWORD)OPEN_EXISTING, (DWORD)CREATE_ALWAYS}) {
    EXPECT_EQ(Open(dir.Windows("locked.snl"), GENERIC_WRITE, disposition), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  }
  EXPECT_EQ(ReadHostFile(dir.Host("locked.snl")), "keep");
}

TEST_F(KernelFiles, DispositionsCreateTruncateAndReport) {
  struct Case {
    bool exists;
    DWORD disposition;
    bool opens;
    DWORD error;          // GetLastError after the call
    std::string content;  // the file's bytes after the open
  };
  const Case cases[] = {
      {false, CREATE_ALWAYS, true, ERROR_SUCCESS, ""},
      {true, CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, ""},
      {false, OPEN_ALWAYS, true, ERROR_SUCCESS, ""},
      {true, OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, "old bytes"},
      {false, CREATE_NEW, true, ERROR_SUCCESS, ""},
      {true, OPEN_EXISTING, true, ERROR_SUCCESS, "old bytes"},
      {false, OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, ""},
  };
  int index = 0;
  for (const Case& c : cases) {
    std::string name = "d" + std::to_string(index++) + ".snl";
    if (c.exists) WriteHostFile(dir.Host(name), "old bytes");
    SetLastError(12345);
    HANDLE file = Open(dir.Windows(name), GENERIC_WRITE, c.disposition);
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens) << name;
    EXPECT_EQ(GetLastError(), c.error) << name;
    if (file != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(file));
      EXPECT_EQ(ReadHostFile(dir.Host(name)), c.content) << name;
    }
  }
}

TEST_F(KernelFiles, ExclusiveOpenIsRefusedToAnotherProcess) {
  WriteHostFile(dir.Host("held.snl"), "list bytes");
  std::string path = dir.Windows("held.snl");
  Child holder({KERNEL_HELPER, "hold", path, "0"});
  ASSERT_TRUE(holder.started());
  ASSERT_EQ(holder.ReadLine(), "held");

  struct Attempt {
    DWORD access;
    DWORD disposition;
    DWORD share;
  };
  const Attempt attempts[] = {
      {GENERIC_READ, OPEN_EXISTING, 0},
      {GENERIC_READ, OPEN_EXISTING, FILE_SHARE_READ | FILE_SHARE_WRITE},
      {GENERIC_WRITE, CREATE_ALWAYS, 0},  // must neither open nor truncate
      {GENERIC_WRITE, OPEN_ALWAYS, 0},
  };
  for (const Attempt& a : attempts) {
    SetLastError(0);
    EXPECT_EQ(Open(path, a.access, a.disposition, a.share), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
  }
  EXPECT_EQ(ReadHostFile(dir.Host("held.snl")), "list bytes");
  EXPECT_FALSE(DeleteFileA(path.c_str()));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);

  EXPECT_EQ(holder.Wait(), 0);
  HANDLE file = Open(path, GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(file));
}

TEST_F(KernelFiles, ExclusiveOpenHereRefusesAnotherProcess) {
  WriteHostFile(dir.Host("mine.snl"), "abc");
  std::string path = dir.Windows("mine.snl");
  HANDLE file = Open(path, GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  {
    Child other({KERNEL_HELPER, "open", path, "w", std::to_string(CREATE_ALWAYS), "0"});
    ASSERT_TRUE(other.started());
    EXPECT_EQ(other.ReadLine(), "fail " + std::to_string(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(other.Wait(), 1);
  }
  EXPECT_EQ(ReadHostFile(dir.Host("mine.snl")), "abc");
  EXPECT_TRUE(CloseHandle(file));
  Child later({KERNEL_HELPER, "open", path, "r", std::to_string(OPEN_EXISTING), "0"});
  EXPECT_EQ(later.ReadLine(), "ok");
  EXPECT_EQ(later.Wait(), 0);
}

TEST_F(KernelFiles, ShareModesWithinOneProcess) {
  WriteHostFile(dir.Host("s.snl"), "s");
  std::string path = dir.Windows("s.snl");
  struct Case {
    DWORD firstShare;
    DWORD secondShare;
    bool secondOpens;
  };
  const Case cases[] = {
      {0, 0, false},
      {0, FILE_SHARE_READ, false},
      {FILE_SHARE_READ, 0, false},
      {FILE_SHARE_READ, FILE_SHARE_READ, true},
      {FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
  };
  for (const Case& c : cases) {
    HANDLE first = Open(path, GENERIC_READ, OPEN_EXISTING, c.firstShare);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE second = Open(path, GENERIC_READ, OPEN_EXISTING, c.secondShare);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens)
        << c.firstShare << " then " << c.secondShare;
    if (second != INVALID_HANDLE_VALUE)
      EXPECT_TRUE(CloseHandle(second));
    else
      EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(CloseHandle(first));
  }
}

TEST_F(KernelFiles, OneByteReadsGiveTheFilesBytes) {
  // Long enough to cross any read-ahead buffer several times.
  const std::string bytes = Pattern(70001);
  WriteHostFile(dir.Host("bytes.bin"), bytes);
  HANDLE file = Open(dir.Windows("bytes.bin"), GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD high = 99;
  EXPECT_EQ(GetFileSize(file, &high), (DWORD)bytes.size());
  EXPECT_EQ(high, 0u);

  std::string got;
  for (;;) {
    unsigned char byte = 0;
    DWORD count = 7;
    ASSERT_TRUE(ReadFile(file, &byte, 1, &count, NULL));
    if (count == 0) break;
    ASSERT_EQ(count, 1u);
    got.push_back((char)byte);
  }
  EXPECT_EQ(got, bytes);
  char more[4];
  DWORD count = 7;
  EXPECT_TRUE(ReadFile(file, more, 4, &count, NULL));  // still at the end: success, 0 bytes
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(CloseHandle(file));
}

TEST_F(KernelFiles, ReadsSeeTheFileAsItIsNow) {
  std::string host = dir.Host("changing.snl");
  WriteHostFile(host, "abcdefgh");
  // Shared, as a file that others may change while it is open must be.
  HANDLE file = Open(dir.Windows("changing.snl"), GENERIC_READ, OPEN_EXISTING,
                     FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  auto readAll = [&]() {
    std::string got;
    char byte;
    DWORD count = 0;
    while (ReadFile(file, &byte, 1, &count, NULL) && count == 1) got.push_back(byte);
    return got;
  };
  char three[3];
  DWORD count = 0;
  ASSERT_TRUE(ReadFile(file, three, 3, &count, NULL));
  ASSERT_EQ(count, 3u);
  // Another program cuts the file short, then adds to it.
  ASSERT_EQ(truncate(host.c_str(), 5), 0);
  EXPECT_EQ(readAll(), "de");
  FILE* more = fopen(host.c_str(), "ab");
  ASSERT_NE(more, nullptr);
  fputs("XY", more);
  fclose(more);
  EXPECT_EQ(readAll(), "XY");
  EXPECT_TRUE(CloseHandle(file));
}

// An exclusive reader reads ahead: byte by byte it still gets exactly the
// file, across every refill, and then reads that bring no byte.
TEST_F(KernelFiles, ExclusiveByteReadsGiveTheWholeFileThenNothing) {
  const size_t sizes[] = {0, 1, 65535, 65536, 65537, 200000};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string bytes = Pattern(size);
    WriteHostFile(dir.Host("bytes.bin"), bytes);
    HANDLE file = Open(dir.Windows("bytes.bin"), GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::string got;
    char byte;
    DWORD count = 0;
    while (ReadFile(file, &byte, 1, &count, NULL) && count == 1) got.push_back(byte);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(got == bytes);
    for (int again = 0; again < 2; again++) {
      count = 7;
      EXPECT_TRUE(ReadFile(file, &byte, 1, &count, NULL));
      EXPECT_EQ(count, 0u);
    }
    EXPECT_TRUE(CloseHandle(file));
  }
}

TEST_F(KernelFiles, MixedReadSizesKeepTheirPlace) {
  const std::string bytes = Pattern(100000);
  WriteHostFile(dir.Host("mixed.bin"), bytes);
  HANDLE file = Open(dir.Windows("mixed.bin"), GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const DWORD sizes[] = {1, 3, 40000, 1, 16383, 16384, 1, 5000, 100000};
  std::string got;
  for (DWORD size : sizes) {
    std::string chunk(size, '\0');
    DWORD count = 0;
    ASSERT_TRUE(ReadFile(file, &chunk[0], size, &count, NULL));
    size_t expected = std::min<size_t>(size, bytes.size() - got.size());
    ASSERT_EQ(count, expected) << "after " << got.size();
    got.append(chunk, 0, count);
  }
  EXPECT_EQ(got, bytes);
  EXPECT_TRUE(CloseHandle(file));
}

TEST_F(KernelFiles, WrittenBytesReadBackOnFreshHandles) {
  const std::string path = dir.Windows("list.snl");
  static const char kEntries[] = "Z:\\a\\x.mid\0Z:\\b\\\x83\x5C.mid";  // second name: so (83 5C)
  const std::string entries(kEntries, sizeof kEntries);
  HANDLE out = Open(path, GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  size_t start = 0;
  while (start < entries.size()) {
    size_t end = entries.find('\0', start);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(out, entries.data() + start, (DWORD)(end + 1 - start), &written, NULL));
    EXPECT_EQ(written, end + 1 - start);
    start = end + 1;
  }
  DWORD written = 5;
  EXPECT_TRUE(WriteFile(out, "", 0, &written, NULL));
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(FlushFileBuffers(out));
  EXPECT_TRUE(CloseHandle(out));

  HANDLE in = Open(path, GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(in, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileSize(in, NULL), (DWORD)entries.size());
  std::string back(64, '\0');
  DWORD count = 0;
  EXPECT_TRUE(ReadFile(in, &back[0], 64, &count, NULL));
  EXPECT_EQ(back.substr(0, count), entries);
  EXPECT_TRUE(CloseHandle(in));
}

TEST_F(KernelFiles, ReadThenWriteOnOneHandleContinuesAtTheReadPosition) {
  WriteHostFile(dir.Host("rw.bin"), "0123456789");
  HANDLE file = Open(dir.Windows("rw.bin"), GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  char two[2];
  DWORD count = 0;
  ASSERT_TRUE(ReadFile(file, two, 2, &count, NULL));
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, "ab", 2, &written, NULL));
  ASSERT_TRUE(ReadFile(file, two, 2, &count, NULL));
  EXPECT_EQ(std::string(two, count), "45");
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ(ReadHostFile(dir.Host("rw.bin")), "01ab456789");
}

TEST_F(KernelFiles, CallsCheckTheHandleAndItsAccess) {
  WriteHostFile(dir.Host("a.bin"), "abc");
  HANDLE reader = Open(dir.Windows("a.bin"), GENERIC_READ, OPEN_EXISTING, FILE_SHARE_READ | FILE_SHARE_WRITE);
  HANDLE writer = Open(dir.Windows("a.bin"), GENERIC_WRITE, OPEN_EXISTING, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  HANDLE event = CreateEventA(NULL, FALSE, FALSE, NULL);
  char byte;
  DWORD count = 9;

  EXPECT_FALSE(WriteFile(reader, "x", 1, &count, NULL));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  EXPECT_FALSE(ReadFile(writer, &byte, 1, &count, NULL));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  EXPECT_FALSE(FlushFileBuffers(reader));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);

  for (HANDLE bad : {(HANDLE)NULL, INVALID_HANDLE_VALUE, event, (HANDLE)(uintptr_t)0x7777}) {
    EXPECT_FALSE(ReadFile(bad, &byte, 1, &count, NULL));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    EXPECT_FALSE(WriteFile(bad, "x", 1, &count, NULL));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    DWORD high = 5;
    EXPECT_EQ(GetFileSize(bad, &high), INVALID_FILE_SIZE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  }
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(CloseHandle(reader));
  EXPECT_TRUE(CloseHandle(writer));
  EXPECT_TRUE(CloseHandle(event));
  for (HANDLE closed : {reader, writer, event, (HANDLE)NULL, INVALID_HANDLE_VALUE}) {
    EXPECT_FALSE(CloseHandle(closed));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  }
}

// A thread's last look-up is kept to make one-byte reads cheap; a handle
// closed by another thread must still be gone for it, and the file free.
TEST_F(KernelFiles, HandleClosedByAnotherThreadIsGoneForTheReader) {
  WriteHostFile(dir.Host("a.bin"), "abcdef");
  HANDLE reader = Open(dir.Windows("a.bin"), GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  char byte = 0;
  DWORD count = 0;
  ASSERT_TRUE(ReadFile(reader, &byte, 1, &count, NULL));
  EXPECT_EQ(byte, 'a');
  BOOL closed = FALSE;
  std::thread closer([&] { closed = CloseHandle(reader); });
  closer.join();
  ASSERT_TRUE(closed);
  EXPECT_FALSE(ReadFile(reader, &byte, 1, &count, NULL));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetFileSize(reader, NULL), INVALID_FILE_SIZE);
  // The exclusive open ended with the close, not with this thread's next call.
  HANDLE again = Open(dir.Windows("a.bin"), GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(again, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(ReadFile(again, &byte, 1, &count, NULL));
  EXPECT_EQ(byte, 'a');
  EXPECT_TRUE(CloseHandle(again));
}

// The first thread to read an exclusive handle reads it without the lock;
// a second thread reading at the same time must take that over with no
// byte lost, repeated or out of its place.
TEST_F(KernelFiles, TwoThreadsReadingOneHandleShareItsBytes) {
  const std::string bytes = Pattern(300000);
  WriteHostFile(dir.Host("shared.bin"), bytes);
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    HANDLE file = Open(dir.Windows("shared.bin"), GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::atomic<bool> ready{false}, go{false};
    auto readAll = [&](std::string* got) {
      ready.store(true);
      while (!go.load()) std::this_thread::yield();
      char byte;
      DWORD count = 0;
      while (ReadFile(file, &byte, 1, &count, NULL) && count == 1) got->push_back(byte);
    };
    // This thread owns the read-ahead before the other one comes.
    std::string first, second;
    char byte;
    DWORD count = 0;
    ASSERT_TRUE(ReadFile(file, &byte, 1, &count, NULL));
    first.push_back(byte);
    std::thread other(readAll, &second);
    while (!ready.load()) std::this_thread::yield();
    go.store(true);
    readAll(&first);
    other.join();
    EXPECT_EQ(first.size() + second.size(), bytes.size());
    // Each thread's bytes came in the file's order, and together they are
    // the file's bytes, each once.
    for (const std::string* got : {&first, &second}) {
      size_t at = 0;
      for (char c : *got) {
        at = bytes.find(c, at);
        ASSERT_NE(at, std::string::npos);
        at++;
      }
    }
    std::string together = first + second, expected = bytes;
    std::sort(together.begin(), together.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_TRUE(together == expected);
    EXPECT_TRUE(CloseHandle(file));
  }
}

// A handle closed by another thread while one thread reads it byte by byte:
// the reader got a true beginning of the file, then a closed handle, and
// the file is free at once.
TEST_F(KernelFiles, HandleClosedWhileItsOwnerReads) {
  const std::string bytes = Pattern(4 << 20);
  WriteHostFile(dir.Host("big.bin"), bytes);
  HANDLE file = Open(dir.Windows("big.bin"), GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  std::atomic<size_t> progress{0};
  BOOL closed = FALSE;
  std::thread closer([&] {
    while (progress.load() < 1000) std::this_thread::yield();
    closed = CloseHandle(file);
  });
  std::string got;
  got.reserve(bytes.size());
  char byte;
  DWORD count = 0;
  BOOL ok;
  while ((ok = ReadFile(file, &byte, 1, &count, NULL)) && count == 1) {
    got.push_back(byte);
    progress.store(got.size());
  }
  DWORD error = GetLastError();
  closer.join();
  EXPECT_TRUE(closed);
  EXPECT_TRUE(bytes.compare(0, got.size(), got) == 0) << "after " << got.size();
  // Either the close came first, or the whole file had been read.
  if (got.size() < bytes.size()) {
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, (DWORD)ERROR_INVALID_HANDLE);
  }
  EXPECT_FALSE(ReadFile(file, &byte, 1, &count, NULL));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  HANDLE again = Open(dir.Windows("big.bin"), GENERIC_READ, OPEN_EXISTING);
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(again));
}

TEST_F(KernelFiles, DiskSpaceLimitFailsWritesAsAFullDisk) {
  HANDLE file = Open(dir.Windows("full.snl"), GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  testhooks::SetDiskSpace(5);
  struct Step {
    const char* bytes;
    BOOL ok;
    DWORD written;
  };
  const Step steps[] = {{"abc", TRUE, 3}, {"defg", FALSE, 2}, {"h", FALSE, 0}};
  for (const Step& s : steps) {
    DWORD written = 99;
    SetLastError(0);
    EXPECT_EQ(WriteFile(file, s.bytes, (DWORD)strlen(s.bytes), &written, NULL), s.ok) << s.bytes;
    EXPECT_EQ(written, s.written) << s.bytes;
    if (!s.ok) {
      EXPECT_EQ(GetLastError(), (DWORD)ERROR_DISK_FULL) << s.bytes;
    }
  }
  testhooks::SetDiskSpace(-1);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, "ij", 2, &written, NULL));
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ(ReadHostFile(dir.Host("full.snl")), "abcdeij");

  // A reset lifts the limit.
  testhooks::SetDiskSpace(0);
  testhooks::ResetAll();
  file = Open(dir.Windows("after.snl"), GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(WriteFile(file, "ok", 2, &written, NULL));
  EXPECT_TRUE(CloseHandle(file));
}

// A write the system itself refuses for lack of room: the file size limit
// (a device is no file to open, so /dev/full cannot stand in for a full disk).
TEST_F(KernelFiles, RealWriteLimitFailsWritesAsAFullDisk) {
  HANDLE file = Open(dir.Windows("limited.snl"), GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  void (*oldSignal)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old;
  limit.rlim_cur = 4;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  DWORD first = 99, second = 99;
  BOOL firstOk = WriteFile(file, "abc", 3, &first, NULL);
  SetLastError(0);
  BOOL secondOk = WriteFile(file, "defg", 4, &second, NULL);
  DWORD error = GetLastError();
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldSignal);
  EXPECT_TRUE(firstOk);
  EXPECT_EQ(first, 3u);
  EXPECT_FALSE(secondOk);
  EXPECT_EQ(second, 1u);
  EXPECT_EQ(error, (DWORD)ERROR_DISK_FULL);
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ(ReadHostFile(dir.Host("limited.snl")), "abcd");
}

TEST_F(KernelFiles, Cp932FileNamesReachTheHostInUtf8) {
  // "\x83\x5C\x83\x93\x83\x8C\x83\x8B" is "sonreru" in katakana; its first
  // character's second byte is 0x5C.
  std::string windows = dir.Windows("\x83\x5C\x83\x93\x83\x8C\x83\x8B.snl");
  HANDLE file = Open(windows, GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_TRUE(HostFileExists(dir.Host("\xE3\x82\xBD\xE3\x83\xB3\xE3\x83\xAC\xE3\x83\xAB.snl")));
  std::string back;
  ASSERT_TRUE(plat_text::HostPathToWindows(dir.Host("\xE3\x82\xBD\xE3\x83\xB3\xE3\x83\xAC\xE3\x83\xAB.snl"), &back));
  EXPECT_EQ(back, windows);
  EXPECT_TRUE(DeleteFileA(windows.c_str()));
}

TEST_F(KernelFiles, DeleteFile) {
  WriteHostFile(dir.Host("gone.snl"), "x");
  ASSERT_EQ(mkdir(dir.Host("folder").c_str(), 0755), 0);
  EXPECT_TRUE(DeleteFileA(dir.Windows("gone.snl").c_str()));
  EXPECT_FALSE(HostFileExists(dir.Host("gone.snl")));
  struct Case {
    std::string path;
    DWORD error;
  };
  const Case cases[] = {
      {dir.Windows("gone.snl"), ERROR_FILE_NOT_FOUND},
      {dir.Windows("nowhere\\x"), ERROR_PATH_NOT_FOUND},
      {dir.Windows("folder"), ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(DeleteFileA(c.path.c_str())) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
}

TEST_F(KernelFiles, MoveFileReplacesOnlyWhenAsked) {
  WriteHostFile(dir.Host("new.tmp"), "new list");
  WriteHostFile(dir.Host("list.snl"), "old list");
  EXPECT_FALSE(MoveFileExA(dir.Windows("new.tmp").c_str(), dir.Windows("list.snl").c_str(), 0));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  EXPECT_EQ(ReadHostFile(dir.Host("list.snl")), "old list");
  EXPECT_EQ(ReadHostFile(dir.Host("new.tmp")), "new list");

  EXPECT_TRUE(MoveFileExA(dir.Windows("new.tmp").c_str(), dir.Windows("list.snl").c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(ReadHostFile(dir.Host("list.snl")), "new list");
  EXPECT_FALSE(HostFileExists(dir.Host("new.tmp")));

  EXPECT_TRUE(MoveFileExA(dir.Windows("list.snl").c_str(), dir.Windows("moved.snl").c_str(), 0));
  EXPECT_EQ(ReadHostFile(dir.Host("moved.snl")), "new list");

  EXPECT_FALSE(MoveFileExA(dir.Windows("list.snl").c_str(), dir.Windows("x.snl").c_str(),
                           MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(MoveFileExA(dir.Windows("moved.snl").c_str(), dir.Windows("nowhere\\x.snl").c_str(),
                           MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(MoveFileExA(dir.Windows("moved.snl").c_str(), NULL, 0));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
}

TEST_F(KernelFiles, MoveFileRefusesAFileHeldOpen) {
  WriteHostFile(dir.Host("a.snl"), "a");
  WriteHostFile(dir.Host("b.snl"), "b");
  HANDLE held = Open(dir.Windows("b.snl"), GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(MoveFileExA(dir.Windows("a.snl").c_str(), dir.Windows("b.snl").c_str(),
                           MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(MoveFileExA(dir.Windows("b.snl").c_str(), dir.Windows("c.snl").c_str(), 0));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(CloseHandle(held));
  EXPECT_EQ(ReadHostFile(dir.Host("b.snl")), "b");
  EXPECT_TRUE(MoveFileExA(dir.Windows("a.snl").c_str(), dir.Windows("b.snl").c_str(),
                          MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(ReadHostFile(dir.Host("b.snl")), "a");
}

TEST_F(KernelFiles, LargeFileSizeHasItsHighHalf) {
  // A sparse file: five GiB of nothing, written by seeking.
  std::string host = dir.Host("sparse.bin");
  FILE* out = fopen(host.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  bool made = fseeko(out, (off_t)5 << 30, SEEK_SET) == 0 && fputc('x', out) == 'x';
  fclose(out);
  if (!made) GTEST_SKIP() << "the file system takes no sparse file this large";
  HANDLE file = Open(dir.Windows("sparse.bin"), GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD high = 0;
  EXPECT_EQ(GetFileSize(file, &high), (DWORD)(((5ull << 30) + 1) & 0xFFFFFFFFu));
  EXPECT_EQ(high, 1u);
  EXPECT_TRUE(CloseHandle(file));
}

}  // namespace

namespace {

// ReplaceFileA gives the replacement the replaced file's permissions (and
// owner, for the superuser) and its name; a file held open, a missing one or
// a backup name are refused with both files as they were.
TEST_F(KernelFiles, ReplaceFileKeepsTheReplacedFilesModeAndOwner) {
  WriteHostFile(dir.Host("list.snl"), "old list");
  ASSERT_EQ(chmod(dir.Host("list.snl").c_str(), 0640), 0);
  bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(dir.Host("list.snl").c_str(), 4321, 4322), 0);
  }
  WriteHostFile(dir.Host("new.tmp"), "new list");
  ASSERT_EQ(chmod(dir.Host("new.tmp").c_str(), 0600), 0);

  HANDLE held = Open(dir.Windows("list.snl"), GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(ReplaceFileA(dir.Windows("list.snl").c_str(), dir.Windows("new.tmp").c_str(), NULL,
                            REPLACEFILE_WRITE_THROUGH, NULL, NULL));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_UNABLE_TO_REMOVE_REPLACED);
  CloseHandle(held);
  EXPECT_FALSE(ReplaceFileA(dir.Windows("list.snl").c_str(), dir.Windows("new.tmp").c_str(),
                            dir.Windows("backup.snl").c_str(), 0, NULL, NULL));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(ReplaceFileA(dir.Windows("missing.snl").c_str(), dir.Windows("new.tmp").c_str(),
                            NULL, 0, NULL, NULL));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ReadHostFile(dir.Host("list.snl")), "old list");
  EXPECT_EQ(ReadHostFile(dir.Host("new.tmp")), "new list");

  EXPECT_TRUE(ReplaceFileA(dir.Windows("list.snl").c_str(), dir.Windows("new.tmp").c_str(), NULL,
                           REPLACEFILE_WRITE_THROUGH, NULL, NULL));
  EXPECT_EQ(ReadHostFile(dir.Host("list.snl")), "new list");
  EXPECT_FALSE(HostFileExists(dir.Host("new.tmp")));
  struct stat info;
  ASSERT_EQ(stat(dir.Host("list.snl").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, (mode_t)0640);
  if (root) {
    EXPECT_EQ(info.st_uid, (uid_t)4321);
    EXPECT_EQ(info.st_gid, (gid_t)4322);
  }
}

// The handle's own facts: its final path through links, in the system's
// \\?\ form, the size a short buffer needs, and its link count.
TEST_F(KernelFiles, HandleInformationAndFinalPathFollowLinks) {
  ASSERT_EQ(mkdir(dir.Host("store").c_str(), 0755), 0);
  WriteHostFile(dir.Host("store/list.snl"), "12345");
  ASSERT_EQ(symlink("store/list.snl", dir.Host("link.snl").c_str()), 0);
  ASSERT_EQ(link(dir.Host("store/list.snl").c_str(), dir.Host("second.snl").c_str()), 0);
  HANDLE file = Open(dir.Windows("link.snl"), GENERIC_WRITE | FILE_READ_ATTRIBUTES, OPEN_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  std::string expected = "\\\\?\\" + dir.Windows("store\\list.snl");
  char path[600];
  EXPECT_EQ(GetFinalPathNameByHandleA(file, path, sizeof path, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS),
            (DWORD)expected.size());
  EXPECT_EQ(std::string(path), expected);
  EXPECT_EQ(GetFinalPathNameByHandleA(file, path, (DWORD)expected.size(), 0),
            (DWORD)expected.size() + 1);
  BY_HANDLE_FILE_INFORMATION information;
  ASSERT_TRUE(GetFileInformationByHandle(file, &information));
  EXPECT_EQ(information.nNumberOfLinks, 2u);
  EXPECT_EQ(information.nFileSizeLow, 5u);
  EXPECT_EQ(information.dwFileAttributes, (DWORD)FILE_ATTRIBUTE_NORMAL);
  // Cut at the start: the handle has neither read nor written.
  EXPECT_TRUE(SetEndOfFile(file));
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ(ReadHostFile(dir.Host("second.snl")), "");
  struct stat info;
  ASSERT_EQ(lstat(dir.Host("link.snl").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// Held to MAX_PATH, as the system's ...A calls are: 259 bytes open, 260 do not.
TEST_F(KernelFiles, WindowsPathLimitRefusesNamesOfMaxPath) {
  std::string base = dir.Windows("");
  if (base.back() != '\\') base += "\\";
  std::string fits = base + std::string(MAX_PATH - 1 - base.size(), 'a');
  std::string over = base + std::string(MAX_PATH - base.size(), 'b');
  testhooks::SetWindowsPathLimit(true);
  HANDLE file = Open(fits, GENERIC_WRITE, CREATE_NEW);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  SetLastError(0);
  EXPECT_EQ(Open(over, GENERIC_WRITE, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILENAME_EXCED_RANGE);
  testhooks::SetWindowsPathLimit(false);
  file = Open(over, GENERIC_WRITE, CREATE_NEW);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
}

// A temporary is the owner's alone from its first moment; it gets a new
// file's usual permissions when it takes a new name, the replaced file's
// through ReplaceFileA.
TEST_F(KernelFiles, TemporaryFilesAreTheOwnersAloneUntilNamed) {
  mode_t mask = umask(0);
  umask(mask);
  auto MakeTemporary = [&](const std::string& name) {
    HANDLE file = CreateFileA(dir.Windows(name).c_str(), GENERIC_WRITE, 0, NULL, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_TEMPORARY, NULL);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "new", 3, &written, NULL));
    EXPECT_TRUE(FlushFileBuffers(file));
    EXPECT_TRUE(CloseHandle(file));
  };
  auto ModeOf = [&](const std::string& name) {
    struct stat info;
    EXPECT_EQ(stat(dir.Host(name).c_str(), &info), 0) << name;
    return info.st_mode & 07777;
  };
  MakeTemporary("a.tmp");
  EXPECT_EQ(ModeOf("a.tmp"), 0600u);
  ASSERT_TRUE(MoveFileExA(dir.Windows("a.tmp").c_str(), dir.Windows("a.snl").c_str(), 0));
  EXPECT_EQ(ModeOf("a.snl"), 0666u & ~mask);
  // Moved again, it is an ordinary file: its mode stays.
  ASSERT_EQ(chmod(dir.Host("a.snl").c_str(), 0604), 0);
  ASSERT_TRUE(MoveFileExA(dir.Windows("a.snl").c_str(), dir.Windows("b.snl").c_str(), 0));
  EXPECT_EQ(ModeOf("b.snl"), 0604u);

  WriteHostFile(dir.Host("old.snl"), "old");
  ASSERT_EQ(chmod(dir.Host("old.snl").c_str(), 0640), 0);
  MakeTemporary("c.tmp");
  ASSERT_TRUE(ReplaceFileA(dir.Windows("old.snl").c_str(), dir.Windows("c.tmp").c_str(), NULL, 0,
                           NULL, NULL));
  EXPECT_EQ(ModeOf("old.snl"), 0640u);
  EXPECT_EQ(ReadHostFile(dir.Host("old.snl")), "new");
  // Without the attribute a new file has the usual permissions at once.
  HANDLE plain = Open(dir.Windows("plain.snl"), GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(plain, INVALID_HANDLE_VALUE);
  CloseHandle(plain);
  EXPECT_EQ(ModeOf("plain.snl"), 0666u & ~mask);
}

TEST_F(KernelFiles, SetFilePointerMovesTheHandlesPlace) {
  WriteHostFile(dir.Host("f.snl"), "0123456789");
  HANDLE file = Open(dir.Windows("f.snl"), GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  struct Case {
    LONG distance;
    DWORD method;
    DWORD position;  // INVALID_SET_FILE_POINTER: refused
  };
  const Case cases[] = {{4, FILE_BEGIN, 4},   {2, FILE_CURRENT, 6},
                        {-1, FILE_END, 9},    {-20, FILE_CURRENT, INVALID_SET_FILE_POINTER},
                        {0, 7, INVALID_SET_FILE_POINTER}, {0, FILE_BEGIN, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.distance) + " from " + std::to_string(c.method));
    EXPECT_EQ(SetFilePointer(file, c.distance, NULL, c.method), c.position);
  }
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, "ab", 2, &written, NULL));
  ASSERT_TRUE(SetEndOfFile(file));
  CloseHandle(file);
  EXPECT_EQ(ReadHostFile(dir.Host("f.snl")), "ab");
  EXPECT_EQ(SetFilePointer(file, 0, NULL, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);

  // An exclusive reader's read-ahead starts again from the new place.
  HANDLE reader = Open(dir.Windows("f.snl"), GENERIC_READ, OPEN_EXISTING);
  char byte = 0;
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(reader, &byte, 1, &got, NULL));
  EXPECT_EQ(byte, 'a');
  EXPECT_EQ(SetFilePointer(reader, 0, NULL, FILE_CURRENT), 1u);
  EXPECT_EQ(SetFilePointer(reader, 0, NULL, FILE_BEGIN), 0u);
  ASSERT_TRUE(ReadFile(reader, &byte, 1, &got, NULL));
  EXPECT_EQ(byte, 'a');
  CloseHandle(reader);
}

TEST_F(KernelFiles, FindFilesListsTheNamesThatMatchTheLastPart) {
  for (const char* name : {"list.snl", "list.snl~sonrel-save0", "list.snl~sonrel-save1f",
                           "LIST.SNL~other", "other.snl"})
    WriteHostFile(dir.Host(name), "x");
  ASSERT_EQ(mkdir(dir.Host("list.snl~sonrel-saved").c_str(), 0755), 0);
  struct Case {
    const char* pattern;
    std::vector<std::string> names;  // empty: none found
  };
  const Case cases[] = {
      {"list.snl~sonrel-save*",
       {"list.snl~sonrel-save0", "list.snl~sonrel-save1f", "list.snl~sonrel-saved"}},
      {"list.snl~sonrel-save?", {"list.snl~sonrel-save0", "list.snl~sonrel-saved"}},
      {"list.snl*", {"LIST.SNL~other", "list.snl", "list.snl~sonrel-save0", "list.snl~sonrel-save1f",
                     "list.snl~sonrel-saved"}},
      {"*.snl", {"list.snl", "other.snl"}},
      {"OTHER.SNL", {"other.snl"}},
      {"none*", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(dir.Windows(c.pattern).c_str(), &found);
    std::vector<std::string> names;
    if (search == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    } else {
      do {
        names.push_back(found.cFileName);
        bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        EXPECT_EQ(folder, names.back() == "list.snl~sonrel-saved");
        if (!folder) {
          EXPECT_EQ(found.nFileSizeLow, 1u);
        }
      } while (FindNextFileA(search, &found));
      EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_MORE_FILES);
      EXPECT_TRUE(FindClose(search));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names);
  }
  WIN32_FIND_DATAA found;
  EXPECT_EQ(FindFirstFileA(dir.Windows("nowhere\\*").c_str(), &found), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
}

TEST_F(KernelFiles, TempPathIsTmpdirOrTmp) {
  const char* saved = getenv("TMPDIR");
  std::string savedValue = saved ? saved : "";
  char path[MAX_PATH];
  setenv("TMPDIR", dir.host().c_str(), 1);
  DWORD length = GetTempPathA(MAX_PATH, path);
  EXPECT_EQ(std::string(path, length), dir.Windows("x").substr(0, dir.Windows("x").size() - 1));
  setenv("TMPDIR", (dir.host() + "/missing").c_str(), 1);
  length = GetTempPathA(MAX_PATH, path);
  EXPECT_EQ(std::string(path, length), "Z:\\tmp\\");
  EXPECT_EQ(GetTempPathA(3, path), length + 1) << "too small a buffer gets the size it needs";
  if (saved)
    setenv("TMPDIR", savedValue.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

// Bytes written over a file's own take no room the disk-space limit counts,
// as on a device: only growth does.
TEST_F(KernelFiles, OverwritingTakesNoNewRoom) {
  WriteHostFile(dir.Host("f.snl"), "0123456789");
  HANDLE file = Open(dir.Windows("f.snl"), GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  testhooks::SetDiskSpace(2);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, "abcdefghij", 10, &written, NULL));
  EXPECT_TRUE(WriteFile(file, "kl", 2, &written, NULL));
  EXPECT_FALSE(WriteFile(file, "m", 1, &written, NULL));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_DISK_FULL);
  testhooks::SetDiskSpace(-1);
  CloseHandle(file);
  EXPECT_EQ(ReadHostFile(dir.Host("f.snl")), "abcdefghijkl");
}

// Attributes: a folder, read-only; setting read-only takes the write
// permissions away and clearing it gives the owner's back; the others are
// accepted and change nothing.
TEST_F(KernelFiles, FileAttributesTellFoldersAndReadOnlyFiles) {
  WriteHostFile(dir.Host("f.snl"), "x");
  ASSERT_EQ(chmod(dir.Host("f.snl").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(dir.Host("folder").c_str(), 0755), 0);
  auto ModeOf = [&]() {
    struct stat info;
    EXPECT_EQ(stat(dir.Host("f.snl").c_str(), &info), 0);
    return info.st_mode & 07777;
  };
  std::string file = dir.Windows("f.snl");
  EXPECT_EQ(GetFileAttributesA(file.c_str()), (DWORD)FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributesA(dir.Windows("folder").c_str()), (DWORD)FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesA(dir.Windows("missing").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_TEMPORARY));
  EXPECT_EQ(ModeOf(), 0644u);
  EXPECT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(ModeOf(), 0444u);
  EXPECT_EQ(GetFileAttributesA(file.c_str()), (DWORD)FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(ModeOf(), 0644u);
  EXPECT_FALSE(SetFileAttributesA(dir.Windows("missing").c_str(), FILE_ATTRIBUTE_NORMAL));
}

}  // namespace
