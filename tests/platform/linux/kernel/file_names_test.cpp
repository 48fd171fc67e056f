// Files by name: deletion, moves and replacement, temporaries, attributes,
// a handle's final path and the temporary folder.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/testhooks.h"
#include "tests/platform/linux/kernel/files_fixture.h"
#include "tests/platform/linux/kernel/kernel_test_support.h"

using kernel_test::KernelFiles;
using kernel_test::ReadHostFile;

namespace {

// The calls take Windows names while the checks look at the host's folder, so a pass shows that
// the file is really gone and not just that success was reported. The order matters: the delete
// that succeeds here makes gone.snl the missing file of the first failing case.
TEST_F(KernelFiles, DeleteFile) {
  WriteHostFile(dir.Host("gone.snl"), "x");
  ASSERT_EQ(mkdir(dir.Host("folder").c_str(), 0755), 0);
  EXPECT_TRUE(DeleteFileA(dir.Windows("gone.snl").c_str()));
  EXPECT_FALSE(HostFileExists(dir.Host("gone.snl")));
  struct Case {
    std::string path;
    DWORD error;
  };
  // A missing last name and a missing folder on the way to it give different errors. An existing
  // folder is refused with ERROR_ACCESS_DENIED, since DeleteFileA removes files and not folders.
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

// One file is carried through the whole test: new.tmp becomes list.snl, then moved.snl. The
// refusals at the end count on list.snl being gone and moved.snl being there, so the steps cannot
// be reordered.
TEST_F(KernelFiles, MoveFileReplacesOnlyWhenAsked) {
  WriteHostFile(dir.Host("new.tmp"), "new list");
  WriteHostFile(dir.Host("list.snl"), "old list");
  // With no flags an existing target is refused. Both files are read afterwards, because a move
  // that emptied or removed one of them before failing would still report the right error.
  EXPECT_FALSE(MoveFileExA(dir.Windows("new.tmp").c_str(), dir.Windows("list.snl").c_str(), 0));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  EXPECT_EQ(ReadHostFile(dir.Host("list.snl")), "old list");
  EXPECT_EQ(ReadHostFile(dir.Host("new.tmp")), "new list");

  // The test can tell that the write-through flag is accepted beside the replace flag, not that
  // the bytes have reached the disk.
  EXPECT_TRUE(MoveFileExA(dir.Windows("new.tmp").c_str(), dir.Windows("list.snl").c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(ReadHostFile(dir.Host("list.snl")), "new list");
  EXPECT_FALSE(HostFileExists(dir.Host("new.tmp")));

  // No file has the target's name, so the move needs no flag.
  EXPECT_TRUE(MoveFileExA(dir.Windows("list.snl").c_str(), dir.Windows("moved.snl").c_str(), 0));
  EXPECT_EQ(ReadHostFile(dir.Host("moved.snl")), "new list");

  // The source left under another name in the step before, so it is the source that is not found;
  // a missing target is no error.
  EXPECT_FALSE(MoveFileExA(dir.Windows("list.snl").c_str(), dir.Windows("x.snl").c_str(),
                           MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  // Here the source exists and the target's folder does not, which turns the error into
  // ERROR_PATH_NOT_FOUND.
  EXPECT_FALSE(MoveFileExA(dir.Windows("moved.snl").c_str(), dir.Windows("nowhere\\x.snl").c_str(),
                           MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
  // A null target has a meaning on Windows just with the flag that delays the move until a
  // restart; without that flag it is a bad parameter.
  EXPECT_FALSE(MoveFileExA(dir.Windows("moved.snl").c_str(), NULL, 0));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
}

// Open shares nothing by default, so the held b.snl can neither be replaced nor be moved away.
// Both directions are tried while the handle is open.
TEST_F(KernelFiles, MoveFileRefusesAFileHeldOpen) {
  WriteHostFile(dir.Host("a.snl"), "a");
  WriteHostFile(dir.Host("b.snl"), "b");
  HANDLE held = Open(dir.Windows("b.snl"), GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(MoveFileExA(dir.Windows("a.snl").c_str(), dir.Windows("b.snl").c_str(),
                           MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
  // c.snl does not exist, so the sharing violation can come just from the source being held.
  EXPECT_FALSE(MoveFileExA(dir.Windows("b.snl").c_str(), dir.Windows("c.snl").c_str(), 0));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(CloseHandle(held));
  EXPECT_EQ(ReadHostFile(dir.Host("b.snl")), "b");
  // The very call that was refused above now succeeds, which shows that the open handle was what
  // stood in its way.
  EXPECT_TRUE(MoveFileExA(dir.Windows("a.snl").c_str(), dir.Windows("b.snl").c_str(),
                          MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(ReadHostFile(dir.Host("b.snl")), "a");
}

// ReplaceFileA gives the replacement the replaced file's permissions (and
// owner, for the superuser) and its name; a file held open, a missing one or
// a backup name are refused with both files as they were.
TEST_F(KernelFiles, ReplaceFileKeepsTheReplacedFilesModeAndOwner) {
  WriteHostFile(dir.Host("list.snl"), "old list");
  // The two files get different modes, 0640 here and 0600 for the replacement, so the mode found
  // at the end tells which file it came from.
  ASSERT_EQ(chmod(dir.Host("list.snl").c_str(), 0640), 0);
  // Giving a file to another owner takes the superuser, so an ordinary user's run leaves out the
  // owner checks here and at the end. The user and group numbers differ so that a swap of the two
  // would show.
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
  // ReplaceFileA has its own error for a replaced file held open, where MoveFileExA gives
  // ERROR_SHARING_VIOLATION.
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_UNABLE_TO_REMOVE_REPLACED);
  // Closed before the next two refusals, so that their errors come from the backup name and the
  // missing file and not from this handle.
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
  // The mask drops the file type bits of st_mode and keeps the permissions with the set-id and
  // sticky bits.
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
  // The link's text is relative to the folder the link is in, so it leads to store/list.snl
  // wherever the scratch folder lies.
  ASSERT_EQ(symlink("store/list.snl", dir.Host("link.snl").c_str()), 0);
  ASSERT_EQ(link(dir.Host("store/list.snl").c_str(), dir.Host("second.snl").c_str()), 0);
  // OPEN_ALWAYS through the link opens the file it leads to; the five bytes stay, as the size
  // below shows.
  HANDLE file = Open(dir.Windows("link.snl"), GENERIC_WRITE | FILE_READ_ATTRIBUTES, OPEN_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  std::string expected = "\\\\?\\" + dir.Windows("store\\list.snl");
  char path[600];
  // On success the result is the length without the closing null.
  EXPECT_EQ(GetFinalPathNameByHandleA(file, path, sizeof path, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS),
            (DWORD)expected.size());
  EXPECT_EQ(std::string(path), expected);
  // A buffer of exactly the path's length lacks room for the closing null. The result then counts
  // that null: a path of 30 bytes given 30 bytes of room returns 31.
  EXPECT_EQ(GetFinalPathNameByHandleA(file, path, (DWORD)expected.size(), 0),
            (DWORD)expected.size() + 1);
  BY_HANDLE_FILE_INFORMATION information;
  ASSERT_TRUE(GetFileInformationByHandle(file, &information));
  // The two names are store/list.snl and second.snl; a symbolic link does not add to the count.
  EXPECT_EQ(information.nNumberOfLinks, 2u);
  EXPECT_EQ(information.nFileSizeLow, 5u);
  EXPECT_EQ(information.dwFileAttributes, (DWORD)FILE_ATTRIBUTE_NORMAL);
  // Cut at the start: the handle has neither read nor written.
  EXPECT_TRUE(SetEndOfFile(file));
  EXPECT_TRUE(CloseHandle(file));
  // Read through the hard link, so the cut reached the shared file itself.
  EXPECT_EQ(ReadHostFile(dir.Host("second.snl")), "");
  struct stat info;
  // lstat looks at the link itself, where stat would follow it and could not tell whether the link
  // had been replaced by a file.
  ASSERT_EQ(lstat(dir.Host("link.snl").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// A temporary is the owner's alone from its first moment; it gets a new
// file's usual permissions when it takes a new name, the replaced file's
// through ReplaceFileA.
TEST_F(KernelFiles, TemporaryFilesAreTheOwnersAloneUntilNamed) {
  // umask returns the old mask just by setting a new one, so it is set to 0 and put back at once,
  // before a file is made.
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
  // An ASSERT macro returns without a value and cannot be used in a lambda that returns the mode,
  // hence EXPECT.
  auto ModeOf = [&](const std::string& name) {
    struct stat info;
    EXPECT_EQ(stat(dir.Host(name).c_str(), &info), 0) << name;
    return info.st_mode & 07777;
  };
  MakeTemporary("a.tmp");
  EXPECT_EQ(ModeOf("a.tmp"), 0600u);
  ASSERT_TRUE(MoveFileExA(dir.Windows("a.tmp").c_str(), dir.Windows("a.snl").c_str(), 0));
  // Under a mask of 022 this is 0666 without 022, or 0644.
  EXPECT_EQ(ModeOf("a.snl"), 0666u & ~mask);
  // Moved again, it is an ordinary file: its mode stays.
  ASSERT_EQ(chmod(dir.Host("a.snl").c_str(), 0604), 0);
  // 0604 differs from the temporary's 0600 and, under a mask such as 022, from the usual 0644, so
  // a second adjustment of the mode would show.
  ASSERT_TRUE(MoveFileExA(dir.Windows("a.snl").c_str(), dir.Windows("b.snl").c_str(), 0));
  EXPECT_EQ(ModeOf("b.snl"), 0604u);

  WriteHostFile(dir.Host("old.snl"), "old");
  ASSERT_EQ(chmod(dir.Host("old.snl").c_str(), 0640), 0);
  MakeTemporary("c.tmp");
  // The content comes from c.tmp and the mode from old.snl: 0640, neither the temporary's 0600 nor
  // a new file's usual mode.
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

TEST_F(KernelFiles, TempPathIsTmpdirOrTmp) {
  const char* saved = getenv("TMPDIR");
  // Copied because the setenv calls below may invalidate the string that getenv returned.
  std::string savedValue = saved ? saved : "";
  char path[MAX_PATH];
  setenv("TMPDIR", dir.host().c_str(), 1);
  DWORD length = GetTempPathA(MAX_PATH, path);
  // The expected value is the folder's Windows name with its closing backslash, got by cutting the
  // x off a name inside it.
  EXPECT_EQ(std::string(path, length), dir.Windows("x").substr(0, dir.Windows("x").size() - 1));
  // A TMPDIR that names no existing folder is passed over for /tmp.
  setenv("TMPDIR", (dir.host() + "/missing").c_str(), 1);
  length = GetTempPathA(MAX_PATH, path);
  EXPECT_EQ(std::string(path, length), "Z:\\tmp\\");
  // The path just returned has 7 bytes, so a buffer of 3 gets the answer 8, which counts the
  // closing null.
  EXPECT_EQ(GetTempPathA(3, path), length + 1) << "too small a buffer gets the size it needs";
  // The old pointer serves just to tell whether the variable was set; an unset one is removed
  // again rather than left empty.
  if (saved)
    setenv("TMPDIR", savedValue.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

// Attributes: a folder, read-only; setting read-only takes the write
// permissions away and clearing it gives the owner's back; the others are
// accepted and change nothing.
TEST_F(KernelFiles, FileAttributesTellFoldersAndReadOnlyFiles) {
  WriteHostFile(dir.Host("f.snl"), "x");
  // Set outright, so that the modes expected below do not depend on the umask.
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
  // 0644 without the write bits 0222 is 0444.
  EXPECT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(ModeOf(), 0444u);
  EXPECT_EQ(GetFileAttributesA(file.c_str()), (DWORD)FILE_ATTRIBUTE_READONLY);
  // Clearing the attribute adds the owner's write bit 0200 to 0444, which makes 0644 again.
  EXPECT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(ModeOf(), 0644u);
  EXPECT_FALSE(SetFileAttributesA(dir.Windows("missing").c_str(), FILE_ATTRIBUTE_NORMAL));
}

}  // namespace
