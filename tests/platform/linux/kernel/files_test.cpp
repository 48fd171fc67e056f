// Files through their handles: opens and their errors, the exclusive open
// between processes, reads, writes, the handle's position and size.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "platform/testhooks.h"
#include "tests/platform/linux/kernel/files_fixture.h"
#include "tests/platform/linux/kernel/kernel_test_support.h"

using kernel_test::KernelFiles;
using kernel_test::Child;
using kernel_test::ReadHostFile;

namespace {

// Bytes that repeat no short run, so a byte out of its place shows.
std::string Pattern(size_t length) {
  // Multiplying by 131 alone would repeat after 256 bytes, so i / 251 shifts the values by one
  // more every 251 bytes. Bytes 0, 1 and 2 are 0, 131 and 6, and byte 256 is 1 where the product
  // alone would give 0 again.
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; i++) bytes[i] = (char)((i * 131 + i / 251) & 0xFF);
  return bytes;
}

TEST_F(KernelFiles, OpenFailuresGiveTheSystemsErrors) {
  WriteHostFile(dir.Host("present.snl"), "x");
  ASSERT_EQ(mkdir(dir.Host("folder").c_str(), 0755), 0);
  struct Case {
    std::string path;
    DWORD access;
    DWORD disposition;
    DWORD error;
  };
  // A file standing where a folder should be counts as a missing path. The name ending in 0x81
  // stops after the first half of a two-byte Cp932 character and is no valid name. Disposition 0
  // is none of the values CreateFileA defines, and it is refused even though the file exists.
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
    // Cleared so that an error left by the case before cannot pass for this one's.
    SetLastError(0);
    EXPECT_EQ(Open(c.path, c.access, c.disposition), INVALID_HANDLE_VALUE) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  // The refused CREATE_NEW must have left the file's byte alone.
  EXPECT_EQ(ReadHostFile(dir.Host("present.snl")), "x");
  SetLastError(0);
  // Called directly because Open takes a std::string, which cannot carry a null pointer. Null is a
  // bad parameter, while the empty name in the table is a path not found.
  EXPECT_EQ(CreateFileA(NULL, GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
}

TEST_F(KernelFiles, ReadOnlyFileRefusesWriting) {
  // A file without write permission is read-only for the superuser too, as
  // the read-only attribute is for an administrator.
  WriteHostFile(dir.Host("locked.snl"), "keep");
  ASSERT_EQ(chmod(dir.Host("locked.snl").c_str(), 0444), 0);
  // CREATE_ALWAYS is tried as well because it would empty the file; the refusal has to come before
  // any truncation, which the content check below confirms.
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
  // CREATE_ALWAYS and OPEN_ALWAYS succeed on an existing file and still report
  // ERROR_ALREADY_EXISTS, which is how a caller learns that the file was there. They differ in the
  // content: the first empties the file, the second keeps it.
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
    // A new name for each case, so that a file left by an earlier one does not decide whether this
    // one exists.
    std::string name = "d" + std::to_string(index++) + ".snl";
    if (c.exists) WriteHostFile(dir.Host(name), "old bytes");
    // A value that no case expects: a successful open has to set the last error to ERROR_SUCCESS
    // itself, and starting from 0 would hide an open that leaves it untouched.
    SetLastError(12345);
    HANDLE file = Open(dir.Windows(name), GENERIC_WRITE, c.disposition);
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens) << name;
    EXPECT_EQ(GetLastError(), c.error) << name;
    if (file != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(file));
      // Read after the close, when the test no longer holds the file. The case that does not open
      // has no content to compare.
      EXPECT_EQ(ReadHostFile(dir.Host(name)), c.content) << name;
    }
  }
}

// The sharing rules have to hold between processes and not just between handles of one, so a
// helper process holds the file while this one tries to open it.
TEST_F(KernelFiles, ExclusiveOpenIsRefusedToAnotherProcess) {
  WriteHostFile(dir.Host("held.snl"), "list bytes");
  std::string path = dir.Windows("held.snl");
  Child holder({KERNEL_HELPER, "hold", path, "0"});
  ASSERT_TRUE(holder.started());
  // Waiting for this line puts the two processes in order: without it the attempts below could run
  // before the helper has the file and would then succeed.
  ASSERT_EQ(holder.ReadLine(), "held");

  struct Attempt {
    DWORD access;
    DWORD disposition;
    DWORD share;
  };
  // The second attempt offers to share reading and writing and is refused all the same, since what
  // the first opener allows counts too.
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
  // The CREATE_ALWAYS attempt would have emptied the file if the sharing check came after the
  // truncation.
  EXPECT_EQ(ReadHostFile(dir.Host("held.snl")), "list bytes");
  // Deletion is held to the same rule as opening, so a file in use elsewhere keeps its name.
  EXPECT_FALSE(DeleteFileA(path.c_str()));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);

  // Once the helper has ended, its claim is gone, and the open that was refused first now
  // succeeds.
  EXPECT_EQ(holder.Wait(), 0);
  HANDLE file = Open(path, GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(file));
}

// The reverse of the test before: this process holds the file and the helper is refused. The
// handle here just reads, yet it shares nothing, so it keeps out a writer.
TEST_F(KernelFiles, ExclusiveOpenHereRefusesAnotherProcess) {
  WriteHostFile(dir.Host("mine.snl"), "abc");
  std::string path = dir.Windows("mine.snl");
  HANDLE file = Open(path, GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  {
    // The disposition travels as decimal text on the helper's command line, and its answer comes
    // back as a line and an exit status.
    Child other({KERNEL_HELPER, "open", path, "w", std::to_string(CREATE_ALWAYS), "0"});
    ASSERT_TRUE(other.started());
    EXPECT_EQ(other.ReadLine(), "fail " + std::to_string(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(other.Wait(), 1);
  }
  // The helper asked for CREATE_ALWAYS, so unchanged bytes show that its refused open cut nothing.
  EXPECT_EQ(ReadHostFile(dir.Host("mine.snl")), "abc");
  EXPECT_TRUE(CloseHandle(file));
  // The same helper command, now for reading, gets the file once the handle is closed.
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
  // Both opens read, so each has to allow reading by the other. In the third case the first handle
  // allows it, but the second shares nothing and is refused because a reader is already there.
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
    // Closed before the next case, or this handle's share mode would decide that one's result.
    EXPECT_TRUE(CloseHandle(first));
  }
}

TEST_F(KernelFiles, OneByteReadsGiveTheFilesBytes) {
  // Long enough to cross any read-ahead buffer several times.
  const std::string bytes = Pattern(70001);
  WriteHostFile(dir.Host("bytes.bin"), bytes);
  HANDLE file = Open(dir.Windows("bytes.bin"), GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Set to a wrong value first, so that a call that leaves the high half unwritten is caught; the
  // counts of 7 below serve the same end.
  DWORD high = 99;
  EXPECT_EQ(GetFileSize(file, &high), (DWORD)bytes.size());
  EXPECT_EQ(high, 0u);

  std::string got;
  // The end of a file is a successful read of 0 bytes, so the loop ends on the count and not on
  // the return value.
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
  // Reads from the handle's place to the present end. The place stays where it stopped, so a
  // second call returns just what was added since.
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
  // After three bytes the place is 3, and the file cut to 5 has "de" left. A reader that served
  // bytes it had fetched earlier would give "defgh".
  EXPECT_EQ(readAll(), "de");
  // Appending puts XY at offset 5, exactly where the reader stopped, so having met the end once
  // must not keep it from seeing more.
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
  // The sizes lie one below, at and one above 65536, where an error of one byte at a buffer's edge
  // would show, with an empty file and one several times that length.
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
    // Compared inside EXPECT_TRUE so that a mismatch does not print up to 200000 bytes of each
    // string.
    EXPECT_TRUE(got == bytes);
    // The loop above would end on a failed read too. These reads must succeed with 0 bytes, which
    // tells the end of the file from an error, and asking twice shows that the end stays the end.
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
  // Single bytes stand between large reads, so the place has to carry over from small requests to
  // large ones and back. The sizes before the last add up to 77773, so the last one asks for
  // 100000 where 22227 bytes are left.
  const DWORD sizes[] = {1, 3, 40000, 1, 16383, 16384, 1, 5000, 100000};
  std::string got;
  for (DWORD size : sizes) {
    std::string chunk(size, '\0');
    DWORD count = 0;
    ASSERT_TRUE(ReadFile(file, &chunk[0], size, &count, NULL));
    // A read is expected to bring its full size unless the file ends first; a shorter count in the
    // middle of the file fails the test.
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
  // Built with the array's size because the text has a null in its middle, where a plain C string
  // would end. The size counts the closing null too: 11 bytes for the first entry and 12 for the
  // second, 23 in all.
  const std::string entries(kEntries, sizeof kEntries);
  HANDLE out = Open(path, GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  size_t start = 0;
  while (start < entries.size()) {
    // The search finds a null in each round, since the data ends with one. Adding 1 to end writes
    // that null along with its entry.
    size_t end = entries.find('\0', start);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(out, entries.data() + start, (DWORD)(end + 1 - start), &written, NULL));
    EXPECT_EQ(written, end + 1 - start);
    start = end + 1;
  }
  DWORD written = 5;
  // Writing nothing is a success, and it must still set the count, here from 5 to 0.
  EXPECT_TRUE(WriteFile(out, "", 0, &written, NULL));
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(FlushFileBuffers(out));
  EXPECT_TRUE(CloseHandle(out));

  HANDLE in = Open(path, GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(in, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileSize(in, NULL), (DWORD)entries.size());
  // The buffer is larger than the 23 bytes of the file, so count, not the buffer's size, tells
  // where the data ends.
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
  // The first read leaves the place at 2, so "ab" replaces the bytes 2 and 3 and the next read
  // starts at 4 with "45". Bytes fetched ahead by the read must not move the place where the write
  // lands.
  ASSERT_TRUE(WriteFile(file, "ab", 2, &written, NULL));
  ASSERT_TRUE(ReadFile(file, two, 2, &count, NULL));
  EXPECT_EQ(std::string(two, count), "45");
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ(ReadHostFile(dir.Host("rw.bin")), "01ab456789");
}

TEST_F(KernelFiles, CallsCheckTheHandleAndItsAccess) {
  WriteHostFile(dir.Host("a.bin"), "abc");
  // Both handles share reading and writing, without which the second open would be refused.
  HANDLE reader = Open(dir.Windows("a.bin"), GENERIC_READ, OPEN_EXISTING, FILE_SHARE_READ | FILE_SHARE_WRITE);
  HANDLE writer = Open(dir.Windows("a.bin"), GENERIC_WRITE, OPEN_EXISTING, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  // A valid handle of another kind: the file calls have to check what a handle refers to and not
  // just that it exists.
  HANDLE event = CreateEventA(NULL, FALSE, FALSE, NULL);
  char byte;
  DWORD count = 9;

  EXPECT_FALSE(WriteFile(reader, "x", 1, &count, NULL));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  EXPECT_FALSE(ReadFile(writer, &byte, 1, &count, NULL));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  // Flushing needs write access, so a handle opened for reading is refused although it has nothing
  // to flush.
  EXPECT_FALSE(FlushFileBuffers(reader));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);

  // Null, the invalid value, an event and a number that no open returned here are to give the same
  // error in the three calls.
  for (HANDLE bad : {(HANDLE)NULL, INVALID_HANDLE_VALUE, event, (HANDLE)(uintptr_t)0x7777}) {
    EXPECT_FALSE(ReadFile(bad, &byte, 1, &count, NULL));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    EXPECT_FALSE(WriteFile(bad, "x", 1, &count, NULL));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    DWORD high = 5;
    EXPECT_EQ(GetFileSize(bad, &high), INVALID_FILE_SIZE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  }
  // The count began at 9; a refused call clears it, so a caller that overlooks the failure does
  // not take an old count for bytes moved.
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(CloseHandle(reader));
  EXPECT_TRUE(CloseHandle(writer));
  EXPECT_TRUE(CloseHandle(event));
  // The first three were closed just above, and no new handle has been opened since that could
  // have been given the same value.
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
  // This read makes the thread's kept look-up point at the handle, which is the state the test
  // needs before the other thread closes it.
  ASSERT_TRUE(ReadFile(reader, &byte, 1, &count, NULL));
  EXPECT_EQ(byte, 'a');
  BOOL closed = FALSE;
  std::thread closer([&] { closed = CloseHandle(reader); });
  // The join puts the close before the next read, so the outcome does not depend on timing.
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
  // Repeated because the way the threads take turns differs from run to run; each round opens the
  // file anew.
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    HANDLE file = Open(dir.Windows("shared.bin"), GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // ready tells that the second thread is running and go releases it, so that both threads read
    // at the same time instead of one finishing before the other starts.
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
    // This first byte belongs to the file's bytes too; left out, the total below would be one
    // short.
    first.push_back(byte);
    std::thread other(readAll, &second);
    while (!ready.load()) std::this_thread::yield();
    go.store(true);
    readAll(&first);
    other.join();
    // The right total rules out a byte lost or given twice, unless one of each cancel out, which
    // the sorted comparison below catches.
    EXPECT_EQ(first.size() + second.size(), bytes.size());
    // Each thread's bytes came in the file's order, and together they are
    // the file's bytes, each once.
    for (const std::string* got : {&first, &second}) {
      // Looks for each byte after the place of the one before: a byte found at 10 makes the next
      // search start at 11. Running off the end means the thread got bytes out of order. Values
      // recur in the pattern, so this check needs the two others beside it.
      size_t at = 0;
      for (char c : *got) {
        at = bytes.find(c, at);
        ASSERT_NE(at, std::string::npos);
        at++;
      }
    }
    // Which thread got which byte is open, so the two parts are joined and both sides sorted
    // before they are compared.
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
  // 4 MiB, or 4194304 reads of one byte, so that the close can fall in the middle of the reading.
  const std::string bytes = Pattern(4 << 20);
  WriteHostFile(dir.Host("big.bin"), bytes);
  HANDLE file = Open(dir.Windows("big.bin"), GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Written by the reader and watched by the closer, which waits for 1000 bytes so that the close
  // does not come before the reading is under way.
  std::atomic<size_t> progress{0};
  BOOL closed = FALSE;
  std::thread closer([&] {
    while (progress.load() < 1000) std::this_thread::yield();
    closed = CloseHandle(file);
  });
  std::string got;
  // Reserved at once, so that the loop does not stop to move a growing string.
  got.reserve(bytes.size());
  char byte;
  DWORD count = 0;
  BOOL ok;
  while ((ok = ReadFile(file, &byte, 1, &count, NULL)) && count == 1) {
    got.push_back(byte);
    progress.store(got.size());
  }
  // Taken before the join and the checks, since later calls may change this thread's last error.
  DWORD error = GetLastError();
  // closed is a plain variable written by the other thread, so it may be read just after the join.
  closer.join();
  EXPECT_TRUE(closed);
  // Whatever was read before the close has to be the file's beginning, byte for byte, with no
  // stray byte from a buffer that was being given up.
  EXPECT_TRUE(bytes.compare(0, got.size(), got) == 0) << "after " << got.size();
  // Either the close came first, or the whole file had been read.
  if (got.size() < bytes.size()) {
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, (DWORD)ERROR_INVALID_HANDLE);
  }
  // Whichever way the loop ended, the handle is closed by now and must be refused.
  EXPECT_FALSE(ReadFile(file, &byte, 1, &count, NULL));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  HANDLE again = Open(dir.Windows("big.bin"), GENERIC_READ, OPEN_EXISTING);
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(again));
}

TEST_F(KernelFiles, LargeFileSizeHasItsHighHalf) {
  // A sparse file: five GiB of nothing, written by seeking.
  std::string host = dir.Host("sparse.bin");
  FILE* out = fopen(host.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  // The cast comes before the shift because 5 << 30 does not fit an int. One byte at offset
  // 5368709120 makes the file 5368709121 bytes long.
  bool made = fseeko(out, (off_t)5 << 30, SEEK_SET) == 0 && fputc('x', out) == 'x';
  fclose(out);
  // A file system without room for such a file, or without support for it, skips the test instead
  // of failing it.
  if (!made) GTEST_SKIP() << "the file system takes no sparse file this large";
  HANDLE file = Open(dir.Windows("sparse.bin"), GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD high = 0;
  // The size is 4 GiB, which is the 1 in the high half, plus 1073741825 bytes in the low half.
  EXPECT_EQ(GetFileSize(file, &high), (DWORD)(((5ull << 30) + 1) & 0xFFFFFFFFu));
  EXPECT_EQ(high, 1u);
  EXPECT_TRUE(CloseHandle(file));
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
  // The cases share one handle, so each starts where the last one left it: 4, then 4 + 2 = 6, then
  // 10 - 1 = 9. From 9, going back 20 would end before the file's start and is refused, and so is
  // method 7, which does not exist. The last case returns to 0 for the write below.
  const Case cases[] = {{4, FILE_BEGIN, 4},   {2, FILE_CURRENT, 6},
                        {-1, FILE_END, 9},    {-20, FILE_CURRENT, INVALID_SET_FILE_POINTER},
                        {0, 7, INVALID_SET_FILE_POINTER}, {0, FILE_BEGIN, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.distance) + " from " + std::to_string(c.method));
    EXPECT_EQ(SetFilePointer(file, c.distance, NULL, c.method), c.position);
  }
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, "ab", 2, &written, NULL));
  // The write leaves the place at 2, and the file is cut there, from 10 bytes to 2.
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
  // Moving by 0 from the current place is the way to ask for it. The answer is 1, the byte the
  // program has read up to, and not how far the read-ahead has come.
  EXPECT_EQ(SetFilePointer(reader, 0, NULL, FILE_CURRENT), 1u);
  EXPECT_EQ(SetFilePointer(reader, 0, NULL, FILE_BEGIN), 0u);
  // Back at the start, the read gives 'a' again; going on from the old read-ahead would give 'b'.
  ASSERT_TRUE(ReadFile(reader, &byte, 1, &got, NULL));
  EXPECT_EQ(byte, 'a');
  CloseHandle(reader);
}

}  // namespace
