// The open and save dialogs headless: answers from the test hooks and from a
// script, the result layouts the programs rely on, and the checks a chosen
// file passes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/comdlg/comdlg_internal.h"
#include "platform/linux/plat_text.h"
#include "platform/testhooks.h"
#include "platform/win32.h"
#include "tests/support/non_files.h"
#include "tests/support/scratch_files.h"

namespace {

// With both flags an answer naming a missing file or a missing folder is refused. The tests that
// want such names accepted pass other flags.
const DWORD kMidiOpenFlags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
// OFN_ALLOWMULTISELECT together with OFN_EXPLORER gives the NUL-separated result: folder, then
// each name, then an empty string. Without OFN_EXPLORER, Windows separates the names with spaces,
// which the expected layouts below would not match.
const DWORD kAddFlags = OFN_ALLOWMULTISELECT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_EXPLORER;
// Neither must-exist flag is here, so a save accepts a new name. OFN_OVERWRITEPROMPT is what
// brings up the replace question when the name is already there.
const DWORD kSaveFlags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
const DWORD kStructSizeError = 0x0001;
// Pairs of description and pattern, each ended by a NUL. The literal's own closing NUL supplies
// the second NUL that ends the list, so the length has to be taken with sizeof: strlen would stop
// after "MIDI".
const char kMidiFilter[] = "MIDI\0*.mid;*.midi;*.rmi\0All File\0*.*\0";
const char kListFilter[] = "Sonrel_List(*.snl)\0*.snl\0All File\0*.*\0";


std::string Windows(const std::string& hostPath) {
  std::string windowsPath;
  // This is EXPECT and not ASSERT because a fatal assertion needs a function returning void. After
  // a failed conversion the test runs on with whatever the string holds.
  EXPECT_TRUE(plat_text::HostPathToWindows(hostPath, &windowsPath)) << hostPath;
  return windowsPath;
}

bool HostExists(const std::string& hostPath) {
  struct stat info;
  // stat follows links, so a link whose target is gone counts as absent.
  return stat(hostPath.c_str(), &info) == 0;
}

// A file buffer with a guard band after nMaxFile, to see that nothing is
// written past the size the caller gave.
struct Buffer {
  // The bytes past the stated size belong to the vector, so an overrun of up to 64 bytes lands in
  // owned memory and shows as a changed value instead of corrupting the heap.
  static const size_t kGuard = 64;
  std::vector<char> bytes;
  DWORD size;
  explicit Buffer(DWORD maxFile, const std::string& initial = std::string())
      : bytes(maxFile + kGuard, '\x7F'), size(maxFile) {
    // Copies the initial text with its NUL, so the text plus one byte must fit in maxFile or the
    // copy itself would damage the guard. With the default empty text just byte 0 becomes NUL and
    // the rest stays 0x7F, so any further NUL a test finds was written by the dialog.
    memcpy(bytes.data(), initial.c_str(), initial.size() + 1);
  }
  char* data() { return bytes.data(); }
  bool GuardIntact() const {
    // Starts at the size given to the dialog, not at the end of its text: for a 256-byte buffer it
    // checks bytes 256 to 319. A stray write of 0x7F itself would go unnoticed.
    for (size_t i = size; i < bytes.size(); ++i) {
      if (bytes[i] != '\x7F') return false;
    }
    return true;
  }
  // Takes an explicit count so that embedded and closing NULs become part of the string and can be
  // compared. The count may reach into the guard band but not past it.
  std::string Bytes(size_t count) const { return std::string(bytes.data(), count); }
};

// Fills in what the open and save tests have in common. The structure holds bare pointers to the
// buffer and the filter, so both must outlive the dialog call. Owner, title buffer and default
// extension stay zero until a test sets them.
OPENFILENAMEA MakeOfn(Buffer* file, DWORD flags, const char* filter) {
  OPENFILENAMEA ofn;
  memset(&ofn, 0, sizeof ofn);
  ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
  ofn.lpstrFilter = filter;
  // Filter indexes count from 1, and 0 would mean a custom filter.
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file->data();
  ofn.nMaxFile = file->size;
  ofn.Flags = flags;
  return ofn;
}

class ComdlgTest : public testing::Test {
 protected:
  void SetUp() override {
    // The variable is cleared before the reset, the same order in which the scripted tests set it
    // and then reset, so the layer starts the case with no script named.
    unsetenv("SONREL_DIALOG_ANSWERS");
    testhooks::ResetAll();
    scratch = MakeScratchDir("comdlg");
  }
  void TearDown() override {
    // The environment belongs to the process, so a script named by one case would still be in
    // force for the next one if it were not removed here.
    unsetenv("SONREL_DIALOG_ANSWERS");
    testhooks::ResetAll();
  }
  std::string MakeFile(const std::string& name, const std::string& content = "MThd") {
    // The result is a host path. A test must pass it through Windows() before queueing it as an
    // answer or comparing it with a dialog's result.
    std::string host = scratch + "/" + name;
    WriteHostFile(host, content);
    return host;
  }
  std::string scratch;
};

// ---------------------------------------------------------------- single file

struct SingleCase {
  const char* name;
  int extensionFromName;  // offset in the name after its dot; -1: at the NUL; -2: zero
};

TEST_F(ComdlgTest, SingleFileLayoutWithDoubleNulOffsetsAndTitle) {
  // In "two.dots.rmi" the last dot is at 8, so the extension starts at 9; the earlier dot does not
  // count. A name with no dot gives the offset of the terminating NUL, and a name ending in a dot
  // gives 0.
  const SingleCase cases[] = {
      {"a.mid", 2},
      {"two.dots.rmi", 9},
      {"noextension", -1},
      {"trailingdot.", -2},
  };
  for (const SingleCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Windows(MakeFile(c.name));
    testhooks::QueueDialogFile(path);
    Buffer file(256);
    Buffer title(64);
    OPENFILENAMEA ofn = MakeOfn(&file, kMidiOpenFlags, kMidiFilter);
    ofn.lpstrFileTitle = title.data();
    ofn.nMaxFileTitle = title.size;
    ASSERT_TRUE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(0u, CommDlgExtendedError());
    // A single path is followed by two NULs. The buffer was filled with 0x7F beyond byte 0, so the
    // second one can be there just because the dialog wrote it.
    EXPECT_EQ(path + std::string(2, '\0'), file.Bytes(path.size() + 2));
    size_t nameOffset = path.size() - strlen(c.name);
    EXPECT_EQ(nameOffset, ofn.nFileOffset);
    EXPECT_EQ('\\', path[nameOffset - 1]);
    // Turns the table's value into an offset in the whole path: -1 becomes the path's length, -2
    // becomes 0, and anything else is added to where the name starts. With the name at offset 20,
    // "a.mid" expects 22.
    size_t expectedExtension = c.extensionFromName == -1   ? path.size()
                               : c.extensionFromName == -2 ? 0
                                                           : nameOffset + c.extensionFromName;
    EXPECT_EQ(expectedExtension, ofn.nFileExtension);
    EXPECT_EQ(std::string(c.name) + '\0', title.Bytes(strlen(c.name) + 1));
    EXPECT_TRUE(file.GuardIntact());
    EXPECT_TRUE(title.GuardIntact());
  }
}

TEST_F(ComdlgTest, FileTitleThatDoesNotFitIsCutToItsBufferAtAWholeCharacter) {
  // Names in code page 932; the dialog still succeeds with the whole path.
  std::string kanji40;  // 40 double-byte characters, 84 bytes with ".mid"
  // Each character is two bytes, so the loop makes 80 bytes and the extension brings the name to
  // 84.
  for (int i = 0; i < 40; ++i) kanji40 += "\x89\xB9";
  std::string so40;  // katakana "so", whose trail byte is a backslash
  for (int i = 0; i < 40; ++i) so40 += "\x83\x5C";
  struct Case {
    const char* label;
    std::string name;
    DWORD maxTitle;
    std::string title;
  };
  // maxTitle counts the NUL, so 64 leaves 63 bytes for text. Two-byte characters fill 62 of them
  // and the last is left unused; with a leading "a" all 63 are used, 1 + 62. The 0x5C trail bytes
  // check that the cut neither splits a character nor takes half of one for a path separator.
  const Case cases[] = {
      {"fits", "twelve_bytes", 13, "twelve_bytes"},
      {"one byte short", "twelve_bytes", 12, "twelve_byte"},
      {"only the NUL", "twelve_bytes", 1, ""},
      {"100 bytes", std::string(96, 'L') + ".mid", 64, std::string(63, 'L')},
      {"40 kanji", kanji40 + ".mid", 64, kanji40.substr(0, 62)},  // the 32nd would be halved
      {"odd start", "a" + kanji40 + ".mid", 64, "a" + kanji40.substr(0, 62)},
      {"trail backslashes", so40 + ".mid", 64, so40.substr(0, 62)},
      {"kanji fits", kanji40.substr(0, 56) + ".mid", 64, kanji40.substr(0, 56) + ".mid"},
  };
  // A short folder: the whole path must fit the 256-byte file buffer.
  std::string folder = MakeShortScratchDir("comdlg");
  ASSERT_FALSE(folder.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The host file system holds names in UTF-8, so the code page 932 name is converted to create
    // the file. Windows() then turns the path back into the bytes the dialog deals in.
    std::string host = folder + "/" + plat_text::Cp932ToUtf8(c.name.c_str());
    WriteHostFile(host, "MThd");
    std::string path = Windows(host);
    testhooks::QueueDialogFile(path);
    Buffer file(256);
    // Starts as an empty string, which also suits the case with a one-byte title: the NUL takes
    // that single byte and the guard begins right after it.
    Buffer title(c.maxTitle, "");
    OPENFILENAMEA ofn = MakeOfn(&file, kMidiOpenFlags, kMidiFilter);
    ofn.lpstrFileTitle = title.data();
    ofn.nMaxFileTitle = c.maxTitle;
    ASSERT_TRUE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(0u, CommDlgExtendedError());
    EXPECT_EQ(path, std::string(file.data()));
    // The offset counts bytes in code page 932, which is why the length of c.name is subtracted
    // and not that of the longer UTF-8 name.
    EXPECT_EQ(path.size() - c.name.size(), ofn.nFileOffset);
    EXPECT_EQ(c.title, std::string(title.data()));
    EXPECT_TRUE(title.GuardIntact());
    EXPECT_TRUE(file.GuardIntact());
  }
  RemoveScratchTree(folder);
}

TEST_F(ComdlgTest, PathLongerThanTheFileBufferFailsAndLeavesTheTitleAlone) {
  // 300 bytes of path: past MIDI OPEN's 256 even with a short name.
  std::string host = scratch + "/" + std::string(150, 'd');
  // The length is shared between a folder and a file because the usual Linux file systems allow at
  // most 255 bytes in one name.
  ASSERT_EQ(0, mkdir(host.c_str(), 0755));
  host += "/" + std::string(120, 'e') + ".mid";
  WriteHostFile(host, "MThd");
  std::string path = Windows(host);
  // The rest of the case means nothing if the path happens to fit, so the length is checked before
  // the dialog runs.
  ASSERT_GT(path.size(), 256u);
  testhooks::QueueDialogFile(path);
  Buffer file(256);
  // The known text shows whether the failed call touched the title. An empty buffer could not tell
  // an untouched title from one that was cleared.
  Buffer title(64, "kept");
  OPENFILENAMEA ofn = MakeOfn(&file, kMidiOpenFlags, kMidiFilter);
  ofn.lpstrFileTitle = title.data();
  ofn.nMaxFileTitle = 64;
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  EXPECT_EQ((DWORD)FNERR_BUFFERTOOSMALL, CommDlgExtendedError());
  // The size it would have needed, in the first two bytes.
  EXPECT_EQ(path.size() + 1, (unsigned char)file.data()[0] | (unsigned char)file.data()[1] << 8);
  EXPECT_EQ("kept", std::string(title.data()));
  EXPECT_TRUE(file.GuardIntact());
  EXPECT_TRUE(title.GuardIntact());
}

// ---------------------------------------------------------------- several files

TEST_F(ComdlgTest, MultiSelectExplorerLayoutForThreeNames) {
  std::vector<std::string> names = {"a.mid", "b.midi", "c.rmi"};
  for (const std::string& name : names) MakeFile(name);
  std::string directory = Windows(scratch);
  // A multiple answer is queued as the Windows form of the folder plus bare names, the same split
  // the result buffer has.
  testhooks::QueueDialogFiles(directory, names);
  Buffer file(512, "*.mid;*.midi;*.rmi");
  OPENFILENAMEA ofn = MakeOfn(&file, kAddFlags, kMidiFilter);
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  // Each '\0' is appended as a character, which keeps it in the std::string. The last two are
  // different things: the end of "c.rmi" and the empty string that ends the list.
  std::string expected = directory + '\0' + "a.mid" + '\0' + "b.midi" + '\0' + "c.rmi" + '\0' + '\0';
  EXPECT_EQ(expected, file.Bytes(expected.size()));
  // The folder carries no closing backslash, so the first name starts one byte past its end, after
  // the NUL. A program reading the list joins folder and name with a backslash of its own.
  EXPECT_EQ(directory.size() + 1, ofn.nFileOffset);
  EXPECT_NE('\\', directory.back());
  EXPECT_TRUE(file.GuardIntact());
}

TEST_F(ComdlgTest, MultiSelectInARootDirectoryKeepsTheRootBackslash) {
  // No existence checks here, so names that are in no root directory will do.
  std::vector<std::string> names = {"sonrel-absent-1.mid", "sonrel-absent-2.mid"};
  testhooks::QueueDialogFiles("Z:\\", names);
  Buffer file(512, "");
  // Without the must-exist flags, absent names are accepted and the case tests the layout alone.
  OPENFILENAMEA ofn = MakeOfn(&file, OFN_ALLOWMULTISELECT | OFN_EXPLORER, kMidiFilter);
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  std::string expected = std::string("Z:\\") + '\0' + names[0] + '\0' + names[1] + '\0' + '\0';
  EXPECT_EQ(expected, file.Bytes(expected.size()));
  // "Z:\" keeps its three bytes and the NUL is the fourth, so the first name is at 4. Dropping the
  // backslash would leave "Z:", which means the current folder of that drive and not its root.
  EXPECT_EQ(4, ofn.nFileOffset);
}

TEST_F(ComdlgTest, OneFileInAMultiSelectDialogIsAFullPathWithSecondNul) {
  std::string path = Windows(MakeFile("only.mid"));
  // One name in a multi-select dialog is joined to its folder instead of being listed after it. A
  // program tells the two forms apart by what stands just before nFileOffset: a backslash here, a
  // NUL for several files.
  testhooks::QueueDialogFiles(Windows(scratch), {"only.mid"});
  Buffer file(512, "*.mid;*.midi;*.rmi");
  OPENFILENAMEA ofn = MakeOfn(&file, kAddFlags, kMidiFilter);
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(path + std::string(2, '\0'), file.Bytes(path.size() + 2));
  EXPECT_EQ(path.size() - strlen("only.mid"), ofn.nFileOffset);
}

TEST_F(ComdlgTest, SeveralFilesForASingleFileDialogAreRefused) {
  MakeFile("a.mid");
  MakeFile("b.mid");
  testhooks::QueueDialogFiles(Windows(scratch), {"a.mid", "b.mid"});
  Buffer file(256, "");
  OPENFILENAMEA ofn = MakeOfn(&file, kMidiOpenFlags, kMidiFilter);
  // Two names have no single-path form, so the whole answer is refused rather than the first name
  // being taken.
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  EXPECT_EQ('\0', file.data()[0]);
}

// ---------------------------------------------------------------- too small

TEST_F(ComdlgTest, SelectionThatDoesNotFitReturnsZeroAndTheNeededSize) {
  std::string nameA = "first.mid", nameB = "second.mid";
  MakeFile(nameA);
  MakeFile(nameB);
  std::string directory = Windows(scratch);
  std::string single = directory + "\\" + nameA;
  // The folder and its NUL, each name and its NUL, then the NUL that ends the list. With names of
  // 9 and 10 bytes this is the folder's length plus 23.
  size_t severalNeeded = directory.size() + 1 + nameA.size() + 1 + nameB.size() + 1 + 1;
  struct Case {
    const char* what;
    DWORD flags;
    bool several;
    size_t needed;
  } cases[] = {
      {"single-select path", kMidiOpenFlags, false, single.size() + 1},
      {"multi-select one path", kAddFlags, false, single.size() + 2},
      {"multi-select two names", kAddFlags, true, severalNeeded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Tries one byte too few and then the exact size. The single-select path needs one NUL to fit,
    // while the multi-select path needs both, hence size + 1 against size + 2 in the table.
    for (int slack = -1; slack <= 0; ++slack) {
      SCOPED_TRACE(slack);
      if (c.several) {
        testhooks::QueueDialogFiles(directory, {nameA, nameB});
      } else {
        testhooks::QueueDialogFile(single);
      }
      DWORD maxFile = static_cast<DWORD>(c.needed + slack);
      Buffer file(maxFile, "*.mid");
      OPENFILENAMEA ofn = MakeOfn(&file, c.flags, kMidiFilter);
      BOOL result = GetOpenFileNameA(&ofn);
      EXPECT_TRUE(file.GuardIntact());
      if (slack < 0) {
        EXPECT_FALSE(result);
        EXPECT_EQ((DWORD)FNERR_BUFFERTOOSMALL, CommDlgExtendedError());
        // The needed size comes back low byte first: 301 is 0x012D, stored as 2D 01. The casts to
        // unsigned char matter where char is signed, since a byte of 0x80 or more would otherwise
        // widen to a negative number and spoil the sum.
        unsigned needed = (unsigned char)file.data()[0] | ((unsigned char)file.data()[1] << 8);
        EXPECT_EQ(c.needed, needed);
      } else {
        EXPECT_TRUE(result);
        EXPECT_EQ(0u, CommDlgExtendedError());
      }
    }
  }
}

// ---------------------------------------------------------------- save dialog

const UINT kSongEnd = WM_USER + 0x400;  // what an engine would post
// These are globals because a window procedure is a plain function with no way to capture a test's
// locals. A test that reads the counts must zero them first.
int songEndsSeen = 0;
// Set by the test just before the dialog call and cleared just after it, so it means that the
// dialog function has not yet returned.
bool dialogUp = false;
int songEndsSeenWhileUp = 0;

// Counts each song-end message, and counts it a second time when it arrives during the dialog
// call. Comparing the two totals shows whether a message was handled inside the dialog's own loop
// or later.
LRESULT CALLBACK OwnerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kSongEnd) {
    ++songEndsSeen;
    if (dialogUp) ++songEndsSeenWhileUp;
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// The result of RegisterClassA is not looked at; a failed registration shows as a null window,
// which callers assert against. The window is created without WS_VISIBLE. A caller either destroys
// it or leaves it to the next ResetAll.
HWND MakeOwner(const char* className) {
  WNDCLASSA windowClass;
  memset(&windowClass, 0, sizeof windowClass);
  windowClass.lpfnWndProc = OwnerProcedure;
  windowClass.lpszClassName = className;
  RegisterClassA(&windowClass);
  return CreateWindowExA(0, className, "owner", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 0, 0, 200, 100,
                         nullptr, nullptr, nullptr, nullptr);
}


struct SaveCase {
  const char* typed;
  const char* defaultExtension;  // nullptr: none given
  const char* saved;
};

TEST_F(ComdlgTest, DefaultExtensionAppendedOnlyWhenTheNameHasNone) {
  // Any extension counts as one: "list.txt" is kept, and "a.b.c" already ends in ".c". An empty
  // default adds nothing, not even a dot, and a default longer than three characters is cut, so
  // "midi" gives "list.mid".
  const SaveCase cases[] = {
      {"list", "snl", "list.snl"},     {"list.snl", "snl", "list.snl"}, {"list.txt", "snl", "list.txt"},
      {"a.b.c", "snl", "a.b.c"},       {"list", nullptr, "list"},       {"list", "", "list"},
      {"list", "midi", "list.mid"},
  };
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.typed);
    testhooks::QueueDialogFile(Windows(scratch) + "\\" + c.typed);
    Buffer file(512, "");
    OPENFILENAMEA ofn = MakeOfn(&file, kSaveFlags, kListFilter);
    ofn.lpstrDefExt = c.defaultExtension;
    ASSERT_TRUE(GetSaveFileNameA(&ofn));
    std::string expected = Windows(scratch) + "\\" + c.saved;
    EXPECT_EQ(expected, std::string(file.data()));
    EXPECT_EQ(expected.size() - strlen(c.saved), ofn.nFileOffset);
  }
  // None of the names exists in the scratch folder, so the save flags' replace question must not
  // have come up for any of them.
  EXPECT_TRUE(testhooks::MessageBoxesShown().empty());
}

TEST_F(ComdlgTest, OverwritePromptAskedAlsoForTheDefaultExtensionName) {
  // The one existing file. Typing "out" collides with it just when the default extension has been
  // added before the check, which is the order the "out" cases demand.
  MakeFile("out.snl", "old");
  std::string directory = Windows(scratch);
  std::string question = "out.snl already exists.\nDo you want to replace it?";
  struct Case {
    const char* typed;
    int reply;
    bool anotherAnswer;  // a second queued answer after a "no"
    const char* result;  // nullptr: cancelled
  } cases[] = {
      {"out.snl", IDYES, false, "out.snl"},
      {"out", IDYES, false, "out.snl"},
      {"out", IDNO, false, nullptr},
      {"out.snl", IDNO, true, "fresh.snl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.reply == IDYES ? " yes" : " no"));
    testhooks::ResetAll();  // a fresh layer: its windows and records go too
    HWND owner = MakeOwner("ComdlgOverwriteOwner");
    ASSERT_NE(nullptr, owner);
    testhooks::QueueDialogFile(directory + "\\" + c.typed);
    // After a "no" the dialog goes on to the next queued answer. "fresh" becomes "fresh.snl",
    // which does not exist, so there is still a single question. With no second answer the dialog
    // ends as cancelled.
    if (c.anotherAnswer) testhooks::QueueDialogFile(directory + "\\fresh");
    testhooks::QueueMessageBoxAnswer(c.reply);
    Buffer file(512, "");
    OPENFILENAMEA ofn = MakeOfn(&file, kSaveFlags, kListFilter);
    ofn.hwndOwner = owner;
    ofn.lpstrDefExt = "snl";
    BOOL result = GetSaveFileNameA(&ofn);
    std::vector<testhooks::MessageBoxRecord> boxes = testhooks::MessageBoxesShown();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(owner, boxes[0].owner);
    EXPECT_EQ(question, boxes[0].text);
    EXPECT_EQ("Confirm Save As", boxes[0].caption);
    EXPECT_EQ((UINT)(MB_YESNO | MB_ICONWARNING), boxes[0].type);
    if (c.result == nullptr) {
      EXPECT_FALSE(result);
      // Declining to replace reads like a plain cancel to the program: FALSE with an extended
      // error of 0.
      EXPECT_EQ(0u, CommDlgExtendedError());
      EXPECT_EQ('\0', file.data()[0]);
    } else {
      EXPECT_TRUE(result);
      EXPECT_EQ(directory + "\\" + c.result, std::string(file.data()));
    }
  }
  // A new name is not asked about, and without the flag nothing is asked.
  for (DWORD flags : {kSaveFlags, (DWORD)OFN_HIDEREADONLY}) {
    testhooks::ResetAll();
    // Each flag set gets the name that tests it: the prompting one gets a new name, and the other
    // gets "out", whose extended form does exist and would be asked about if the flag were set.
    testhooks::QueueDialogFile(directory + (flags == kSaveFlags ? "\\brand-new" : "\\out"));
    Buffer file(512, "");
    OPENFILENAMEA ofn = MakeOfn(&file, flags, kListFilter);
    ofn.lpstrDefExt = "snl";
    EXPECT_TRUE(GetSaveFileNameA(&ofn));
    EXPECT_TRUE(testhooks::MessageBoxesShown().empty());
  }
}

// ---------------------------------------------------------------- structure and record

TEST_F(ComdlgTest, StructureSizesAcceptedAndRefused) {
  std::string path = Windows(MakeFile("a.mid"));
  struct Case {
    DWORD size;
    bool accepted;
  } cases[] = {{76, true}, {sizeof(OPENFILENAMEA), true}, {0, false}, {75, false}, {88, false}};
  // The size is matched against exact values, not a range: 76 and the full structure pass, while
  // 75 and 88 fail even though 88 is above an accepted size.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    testhooks::ResetAll();
    testhooks::QueueDialogFile(path);
    Buffer file(256, "");
    OPENFILENAMEA ofn = MakeOfn(&file, kMidiOpenFlags, kMidiFilter);
    ofn.lStructSize = c.size;
    EXPECT_EQ(c.accepted ? TRUE : FALSE, GetOpenFileNameA(&ofn));
    EXPECT_EQ(c.accepted ? 0u : kStructSizeError, CommDlgExtendedError());
    EXPECT_EQ(c.accepted ? path : std::string(), std::string(file.data()));
    // A refused size fails before the dialog stage, so no record is made and the buffer keeps its
    // empty string.
    EXPECT_EQ(c.accepted ? 1u : 0u, testhooks::DialogsShown().size());
  }
}

TEST_F(ComdlgTest, DialogRecordHoldsFiltersAndInitialFile) {
  // A made-up handle that belongs to no window. It serves just to be recognised in the record.
  HWND owner = reinterpret_cast<HWND>(0x5678);
  char title[64];
  Buffer open(256, "");
  OPENFILENAMEA midi = MakeOfn(&open, kMidiOpenFlags, kMidiFilter);
  midi.hwndOwner = owner;
  midi.lpstrFileTitle = title;
  midi.nMaxFileTitle = sizeof title;
  // Nothing is queued in this test, so each dialog ends as cancelled. It is recorded all the same,
  // and the record is what is examined below.
  EXPECT_FALSE(GetOpenFileNameA(&midi));

  Buffer list(256, "*.snl");
  const char oneFilter[] = "Sonrel_List(*.snl)\0*.snl\0";
  OPENFILENAMEA listOpen = MakeOfn(&list, kMidiOpenFlags, oneFilter);
  EXPECT_FALSE(GetOpenFileNameA(&listOpen));

  Buffer save(512, "");
  OPENFILENAMEA saveOfn = MakeOfn(&save, kSaveFlags, kListFilter);
  saveOfn.lpstrDefExt = "snl";
  saveOfn.nFilterIndex = 2;
  EXPECT_FALSE(GetSaveFileNameA(&saveOfn));

  std::vector<testhooks::DialogRecord> shown = testhooks::DialogsShown();
  ASSERT_EQ(3u, shown.size());
  EXPECT_FALSE(shown[0].save);
  EXPECT_EQ(owner, shown[0].owner);
  EXPECT_EQ(76u, shown[0].structSize);
  EXPECT_EQ(kMidiOpenFlags, shown[0].flags);
  // Dropping one byte from sizeof leaves out the literal's closing NUL but keeps the NUL after the
  // last pattern. The recorded filter therefore holds each string with its terminator, without the
  // extra NUL that ends the list.
  EXPECT_EQ(std::string(kMidiFilter, sizeof kMidiFilter - 1), shown[0].filter);
  EXPECT_EQ(1u, shown[0].filterIndex);
  EXPECT_EQ("", shown[0].initialFile);
  EXPECT_EQ(256u, shown[0].maxFile);
  EXPECT_TRUE(shown[0].hasFileTitle);
  EXPECT_EQ(64u, shown[0].maxFileTitle);
  // The structure had a null default extension here, and the record gives that as an empty string.
  EXPECT_EQ("", shown[0].defaultExtension);

  EXPECT_EQ(std::string(oneFilter, sizeof oneFilter - 1), shown[1].filter);
  EXPECT_EQ("*.snl", shown[1].initialFile);
  EXPECT_FALSE(shown[1].hasFileTitle);

  EXPECT_TRUE(shown[2].save);
  EXPECT_EQ(kSaveFlags, shown[2].flags);
  EXPECT_EQ(2u, shown[2].filterIndex);
  EXPECT_EQ("snl", shown[2].defaultExtension);
  EXPECT_EQ(512u, shown[2].maxFile);
}

// ---------------------------------------------------------------- cancel and refusals

TEST_F(ComdlgTest, CancelAndRefusedAnswersLeaveTheCallersBuffer) {
  std::string existing = Windows(MakeFile("here.snl"));
  struct Case {
    const char* what;
    std::function<void()> queue;
    DWORD flags;
  } cases[] = {
      {"cancel", [] { testhooks::QueueDialogCancel(); }, kMidiOpenFlags},
      {"nothing queued", [] {}, kMidiOpenFlags},
      {"missing file", [&] { testhooks::QueueDialogFile(Windows(scratch) + "\\absent.snl"); }, kMidiOpenFlags},
      {"missing folder", [&] { testhooks::QueueDialogFile(Windows(scratch) + "\\no\\x.snl"); }, OFN_PATHMUSTEXIST},
      {"a folder", [&] { testhooks::QueueDialogFile(Windows(scratch)); }, kMidiOpenFlags},
      {"another drive", [] { testhooks::QueueDialogFile("D:\\M\\x.snl"); }, kMidiOpenFlags},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Run before the dialog so that its answer is waiting. The "nothing queued" entry leaves the
    // queue empty, which must act like a cancel.
    c.queue();
    Buffer file(256, "*.snl");
    // Copies the guard band too, so the comparison after the call covers the caller's text, the
    // unused bytes and the overrun area in one go.
    std::vector<char> before = file.bytes;
    OPENFILENAMEA ofn = MakeOfn(&file, c.flags, kListFilter);
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    // The program cannot tell a refusal from a cancel: both give FALSE with no extended error.
    EXPECT_EQ(0u, CommDlgExtendedError());
    EXPECT_TRUE(before == file.bytes);
  }
  // The refused answers were each taken by their own dialog: the next one
  // gets what is queued next.
  testhooks::QueueDialogFile(existing);
  // If a refused answer had stayed in the queue, this dialog would receive it and fail instead of
  // returning the existing file.
  Buffer file(256, "*.snl");
  OPENFILENAMEA ofn = MakeOfn(&file, kMidiOpenFlags, kListFilter);
  EXPECT_TRUE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(existing, std::string(file.data()));
}

// Names that are no file. Where a file must exist (LIST OPEN, MIDI OPEN,
// the editor's OPEN and ADD) each is refused with its reason; a save takes
// any name but a folder, asking first about one that is there, and leaves
// the failure to the program's own open of it.
class ComdlgNonFile : public ComdlgTest, public testing::WithParamInterface<NonFileKind> {};

TEST_P(ComdlgNonFile, RefusedWhereAFileMustExistAndAskedAboutOnSave) {
  const std::string kind = GetParam().name;
  std::string host = scratch + "/odd.mid";
  std::string why;
  // Creates the odd object at the path. A kind that cannot be made fails the case with its reason
  // in `why`.
  ASSERT_TRUE(GetParam().make(host, &why)) << why;
  MakeFile("good.mid");

  std::string expectedRefusal = kind == "Directory"      ? "odd.mid\nThis is a folder. Choose a file."
                                : kind == "DanglingLink" ? "odd.mid\nFile not found.\nCheck the file name and try again."
                                                         : "odd.mid\nThis is not a file. Choose a file.";
  for (DWORD flags : {kMidiOpenFlags, kAddFlags}) {
    Buffer unused(256, "");
    OPENFILENAMEA check = MakeOfn(&unused, flags, kMidiFilter);
    comdlg::Checked checked;
    // The check is called directly because the dialog function returns just FALSE, which would not
    // show which reason was given.
    EXPECT_EQ(expectedRefusal, comdlg::CheckChosenFile(&check, false, Windows(host), &checked));
  }

  // Through the dialog: refused alone and among good files, the caller's
  // buffer untouched, and nothing waits on the name.
  {
    // Opening a FIFO for reading can block until a writer appears, so a check that opened the name
    // could hang the run. The braces limit the guard to the two open dialogs.
    HangGuard guard("open dialogs on " + kind, 5);
    testhooks::QueueDialogFile(Windows(host));
    Buffer file(256, "*.mid");
    std::vector<char> before = file.bytes;
    OPENFILENAMEA ofn = MakeOfn(&file, kMidiOpenFlags, kMidiFilter);
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    EXPECT_TRUE(before == file.bytes);

    // One unusable name refuses the whole selection; the good file is not returned without it.
    testhooks::QueueDialogFiles(Windows(scratch), {"good.mid", "odd.mid"});
    Buffer many(1024, "");
    OPENFILENAMEA add = MakeOfn(&many, kAddFlags, kMidiFilter);
    EXPECT_FALSE(GetOpenFileNameA(&add));
    EXPECT_EQ('\0', many.data()[0]);
  }

  // A save: a folder is refused; a name that is there is asked about; a
  // link to nothing is a new name.
  bool present = kind != "DanglingLink";
  HWND owner = MakeOwner("ComdlgNonFileOwner");
  ASSERT_NE(nullptr, owner);
  testhooks::QueueDialogFile(Windows(host));
  // Queued for every kind, though a folder and a dangling link bring up no question. For those the
  // answer is left unused.
  testhooks::QueueMessageBoxAnswer(IDYES);
  Buffer file(512, "");
  OPENFILENAMEA ofn = MakeOfn(&file, kSaveFlags, kListFilter);
  ofn.hwndOwner = owner;
  BOOL saved;
  {
    HangGuard guard("save dialog on " + kind, 5);
    saved = GetSaveFileNameA(&ofn);
  }
  std::vector<testhooks::MessageBoxRecord> boxes = testhooks::MessageBoxesShown();
  if (kind == "Directory") {
    EXPECT_FALSE(saved);
    EXPECT_TRUE(boxes.empty());
  } else {
    EXPECT_TRUE(saved);
    EXPECT_EQ(Windows(host), std::string(file.data()));
    // A dangling link has a directory entry but no target, so it is saved to without a question,
    // while the other kinds accepted here get exactly one.
    ASSERT_EQ(present ? 1u : 0u, boxes.size());
    if (present) {
      EXPECT_EQ("odd.mid already exists.\nDo you want to replace it?", boxes[0].text);
    }
  }
  DestroyWindow(owner);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ComdlgNonFile,
                         testing::ValuesIn(kNonFileKinds, kNonFileKinds + kNonFileKindCount),
                         [](const testing::TestParamInfo<NonFileKind>& info) {
                           // The kind's name becomes part of the test's name, and GoogleTest
                           // requires such names to be unique and made of letters, digits and
                           // underscores.
                           return std::string(info.param.name);
                         });

TEST_F(ComdlgTest, SaveWithoutChecksHandsOnAPathWithNoPlaceHere) {
  // The program's own CreateFileA then fails and reports it.
  testhooks::QueueDialogFile("D:\\nowhere\\list.snl");
  Buffer file(512, "");
  // These flags do not demand an existing path, so a drive with no host counterpart passes through
  // unchanged. The name has its own extension, so nothing is appended either.
  OPENFILENAMEA ofn = MakeOfn(&file, kSaveFlags, kListFilter);
  ofn.lpstrDefExt = "snl";
  ASSERT_TRUE(GetSaveFileNameA(&ofn));
  EXPECT_EQ("D:\\nowhere\\list.snl", std::string(file.data()));
}

// ---------------------------------------------------------------- modal behaviour

TEST_F(ComdlgTest, InterludePostIsDispatchedToTheOwnerWhileTheDialogIsUp) {
  HWND owner = MakeOwner("ComdlgInterludeOwner");
  ASSERT_NE(nullptr, owner);
  std::string path = Windows(MakeFile("song.mid"));
  for (bool save : {false, true}) {
    SCOPED_TRACE(save ? "save" : "open");
    songEndsSeen = songEndsSeenWhileUp = 0;
    testhooks::QueueDialogFile(path);
    // PostMessageA just puts the message in the queue. The owner sees it during the call only if
    // the dialog runs a message loop, which is what a program playing a song behind an open dialog
    // depends on.
    testhooks::SetModalInterlude([owner] { PostMessageA(owner, kSongEnd, 0, 0); });
    Buffer file(256, "");
    // The save leaves out OFN_OVERWRITEPROMPT because song.mid exists, and a replace question
    // would need an answer of its own.
    OPENFILENAMEA ofn = MakeOfn(&file, save ? OFN_HIDEREADONLY : kMidiOpenFlags, kMidiFilter);
    ofn.hwndOwner = owner;
    dialogUp = true;
    BOOL result = save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
    dialogUp = false;
    EXPECT_TRUE(result);
    // Both counts must be 1: the first shows delivery before the dialog returned, the second that
    // the message was not delivered again afterwards.
    EXPECT_EQ(1, songEndsSeenWhileUp);
    EXPECT_EQ(1, songEndsSeen);
  }
  DestroyWindow(owner);
}

TEST_F(ComdlgTest, EpilogueRunsOnceAfterTheAnswerIsTaken) {
  std::string host = MakeFile("vanishing.snl");
  std::string path = Windows(host);
  int runs = 0;
  testhooks::QueueDialogFile(path);
  // The same path is queued twice, so the second dialog has an answer to judge once the file is
  // gone, instead of ending for lack of one.
  testhooks::QueueDialogFile(path);
  testhooks::SetDialogEpilogue([&] {
    ++runs;
    unlink(host.c_str());  // the file goes before the program opens it
  });
  Buffer file(256, "*.snl");
  OPENFILENAMEA ofn = MakeOfn(&file, kMidiOpenFlags, kListFilter);
  // Succeeds although the file no longer exists on return: the existence check comes before the
  // epilogue removes it.
  EXPECT_TRUE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(path, std::string(file.data()));
  EXPECT_EQ(1, runs);
  EXPECT_FALSE(HostExists(host));
  // The second dialog refuses the vanished file and runs no epilogue.
  Buffer again(256, "*.snl");
  OPENFILENAMEA second = MakeOfn(&again, kMidiOpenFlags, kListFilter);
  EXPECT_FALSE(GetOpenFileNameA(&second));
  EXPECT_EQ(1, runs);
}

// ---------------------------------------------------------------- scripted answers

TEST_F(ComdlgTest, ScriptedAnswersAreTakenInOrderAfterQueuedOnes) {
  std::string a = Windows(MakeFile("a.mid"));
  MakeFile("b.mid");
  MakeFile("c.mid");
  std::string directory = Windows(scratch);
  std::string script = scratch + "/answers.txt";
  // The first line ends in CR LF and the carriage return must not become part of the name. The
  // blank line stands for no dialog, so four script lines answer dialogs two to five.
  WriteHostFile(script, "file " + a + "\r\n" + "\n" + "cancel\n" + "not an answer\n" + "files " + directory +
                            "|b.mid|c.mid\n");
  setenv("SONREL_DIALOG_ANSWERS", script.c_str(), 1);
  // The variable has to be set before this reset for the script to be used, and the direct answer
  // is queued after it so that the reset cannot clear it.
  testhooks::ResetAll();
  std::string queuedFirst = Windows(MakeFile("queued.mid"));
  testhooks::QueueDialogFile(queuedFirst);

  std::vector<std::string> results;
  for (int i = 0; i < 6; ++i) {
    Buffer file(512, "*.mid;*.midi;*.rmi");
    OPENFILENAMEA ofn = MakeOfn(&file, kAddFlags, kMidiFilter);
    if (!GetOpenFileNameA(&ofn)) {
      results.push_back("(cancelled)");
      continue;
    }
    // Takes everything before the first name. That ends in a backslash for one file and in a NUL
    // for several, so the two layouts stay distinguishable in the results.
    std::string got(file.data(), ofn.nFileOffset);
    // Steps from name to name until the empty string that ends the list. It works for a single
    // file as well, because a multi-select dialog puts a second NUL after the path.
    for (const char* at = file.data() + ofn.nFileOffset; *at != '\0'; at += strlen(at) + 1) {
      got += std::string("|") + at;
    }
    results.push_back(got);
  }
  std::vector<std::string> expected = {
      queuedFirst.substr(0, queuedFirst.size() - strlen("queued.mid")) + "|queued.mid",
      a.substr(0, a.size() - strlen("a.mid")) + "|a.mid",
      "(cancelled)",
      "(cancelled)",  // the line that is no answer still stands for its dialog
      directory + std::string(1, '\0') + "|b.mid|c.mid",
      "(cancelled)",  // the script is used up
  };
  EXPECT_EQ(expected, results);
}

// ---------------------------------------------------------------- code page 932

TEST_F(ComdlgTest, Cp932NameWithTrailByte5CRoundTripsThroughARealFile) {
  // U+30BD KATAKANA SO is 83 5C in code page 932: its trail byte is a backslash.
  const std::string soUtf8 = "\xE3\x82\xBD";
  const std::string soCp932 = "\x83\x5C";
  std::string host = MakeFile(soUtf8 + ".mid", "MThd-so");
  std::string path = Windows(host);
  // The name is 6 bytes: two for the character and four for ".mid". Later offsets are counted back
  // from the end on this basis.
  ASSERT_EQ(soCp932 + ".mid", path.substr(path.size() - 6));

  testhooks::QueueDialogFiles(Windows(scratch), {soCp932 + ".mid"});
  Buffer file(512, "*.mid;*.midi;*.rmi");
  char title[64];
  OPENFILENAMEA ofn = MakeOfn(&file, kAddFlags, kMidiFilter);
  ofn.lpstrFileTitle = title;
  ofn.nMaxFileTitle = sizeof title;
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(path + std::string(2, '\0'), file.Bytes(path.size() + 2));
  // A plain byte search for the last backslash would stop at the trail byte and report size - 4,
  // the dot. The right answer is found by stepping over whole characters.
  EXPECT_EQ(path.size() - 6, ofn.nFileOffset);
  EXPECT_EQ(path.size() - 3, ofn.nFileExtension);
  EXPECT_EQ(soCp932 + ".mid", std::string(title));

  // Opens the returned bytes unchanged, which shows that the file layer reads the trail byte the
  // same way the dialog does.
  HANDLE opened = CreateFileA(file.data(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, opened);
  char content[16] = {0};
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(opened, content, sizeof content, &read, nullptr));
  CloseHandle(opened);
  EXPECT_EQ("MThd-so", std::string(content, read));

  // A folder named with it: the directory of a multi-select answer ends in 0x5C
  // as a trail byte, and the names still start right after its NUL.
  std::string folder = scratch + "/" + soUtf8;
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  WriteHostFile(folder + "/x.mid", "x");
  WriteHostFile(folder + "/y.mid", "y");
  std::string windowsFolder = Windows(folder);
  testhooks::QueueDialogFiles(windowsFolder, {"x.mid", "y.mid"});
  Buffer several(512, "");
  OPENFILENAMEA multi = MakeOfn(&several, kAddFlags, kMidiFilter);
  ASSERT_TRUE(GetOpenFileNameA(&multi));
  // The folder's last byte is 0x5C but it is half a character, so it must not be treated like the
  // closing backslash of a root.
  std::string expected = windowsFolder + '\0' + "x.mid" + '\0' + "y.mid" + '\0' + '\0';
  EXPECT_EQ(expected, several.Bytes(expected.size()));
  EXPECT_EQ(windowsFolder.size() + 1, multi.nFileOffset);

  // One file in that folder: the name offset is past the folder's trail byte.
  testhooks::QueueDialogFile(windowsFolder + "\\x.mid");
  Buffer one(512, "");
  OPENFILENAMEA single = MakeOfn(&one, kMidiOpenFlags, kMidiFilter);
  ASSERT_TRUE(GetOpenFileNameA(&single));
  EXPECT_EQ(windowsFolder + "\\x.mid", std::string(one.data()));
  EXPECT_EQ(windowsFolder.size() + 1, single.nFileOffset);
}

}  // namespace

// ---------------------------------------------------------------- names code page 932 cannot spell

namespace {

const char kPopUtf8[] = "\xE3\x83\x9D\xE3\x83\x83\xE3\x83\x97";  // ポップ: 83 7C 83 62 83 76
// The first character's second byte, 7C, is the same as the "|" that separates names in a script
// line.
const char kPopCp932[] = "\x83\x7C\x83\x62\x83\x76";
// A hex escape in C++ runs on through every following hex digit. It ends here at the dot, but a
// letter such as "e" placed right after it would be swallowed, and the literal would have to be
// split.
const char kCafe[] = "caf\xC3\xA9.mid";
const char kFurElise[] = "F\xC3\xBCr Elise.mid";
const char kYen[] = "\xC2\xA5";

// The Windows form of a host path written as UTF-8, as a script has it.
std::string ScriptForm(const std::string& hostPath) {
  // Turns "/tmp/a.mid" into "Z:\tmp\a.mid" and leaves other bytes as UTF-8. Going byte by byte is
  // sound because "/" never occurs inside a multi-byte UTF-8 character. Unlike Windows(), it
  // cannot fail on a name code page 932 lacks.
  std::string text = "Z:";
  for (char c : hostPath) text.push_back(c == '/' ? '\\' : c);
  return text;
}

// The answers of `count` dialogs to a script, one line each: "dir|name|..."
// or "(cancelled)", and what the layer wrote to stderr.
std::vector<std::string> RunScript(const std::string& scratch, const std::string& lines, int count,
                                   std::string* errors) {
  // Writes the script, names it in the environment and resets the layer, in that order, then runs
  // the dialogs one after another. The variable stays set afterwards until the fixture's TearDown.
  std::string script = scratch + "/answers.txt";
  WriteHostFile(script, lines);
  setenv("SONREL_DIALOG_ANSWERS", script.c_str(), 1);
  testhooks::ResetAll();
  std::vector<std::string> results;
  // GoogleTest allows one stderr capture at a time, so each run must reach GetCapturedStderr
  // below, and the loop has no early return.
  testing::internal::CaptureStderr();
  for (int i = 0; i < count; ++i) {
    Buffer file(1024, "");
    OPENFILENAMEA ofn = MakeOfn(&file, kAddFlags, kMidiFilter);
    if (!GetOpenFileNameA(&ofn)) {
      results.push_back("(cancelled)");
      continue;
    }
    // The folder ends before the NUL (several files) or the backslash (one).
    std::string got(file.data(), ofn.nFileOffset - 1);
    for (const char* at = file.data() + ofn.nFileOffset; *at != '\0'; at += strlen(at) + 1) got += "|" + std::string(at);
    results.push_back(got);
  }
  *errors = testing::internal::GetCapturedStderr();
  return results;
}

}  // namespace

TEST_F(ComdlgTest, ScriptedFilesLineIsSplitBeforeItIsConverted) {
  // The first character of ポップ has 0x7C, the bar, as its trail byte.
  std::string folder = scratch + "/" + kPopUtf8;
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  WriteHostFile(folder + "/song.mid", "MThd");
  WriteHostFile(folder + "/" + kPopUtf8 + ".mid", "MThd");
  std::string windowsFolder = Windows(folder);
  // Confirms that the converted folder contains the 7C byte; without it the case would not test
  // the splitting.
  ASSERT_EQ(kPopCp932, windowsFolder.substr(windowsFolder.size() - 6));
  // The same line in UTF-8, and as code page 932 bytes (not UTF-8, so taken
  // as they stand and split between characters).
  std::string errors;
  std::vector<std::string> results =
      RunScript(scratch,
                "files " + ScriptForm(folder) + "|song.mid|" + kPopUtf8 + ".mid\n" + "files " + windowsFolder +
                    "|song.mid|" + kPopCp932 + ".mid\n",
                2, &errors);
  // Both lines must give this one result. Converting the UTF-8 line first would create 7C bytes
  // inside the names, and splitting there would break each of them after its first byte, 83.
  std::string expected = windowsFolder + "|song.mid|" + kPopCp932 + ".mid";
  EXPECT_EQ((std::vector<std::string>{expected, expected}), results) << errors;
  EXPECT_EQ("", errors);
}

TEST_F(ComdlgTest, ScriptedNamesCodePage932CannotSpellComeBackAsAliases) {
  std::string folder = scratch + "/F\xC3\xBCr Elise";  // a folder that needs an alias too
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  WriteHostFile(folder + "/" + kCafe, "cafe");
  WriteHostFile(folder + "/" + kFurElise, "fur");
  // The same name as in the subfolder. Both get the alias CAF~WZFE.MID, so the alias follows from
  // the name and not from the folder it is in.
  WriteHostFile(scratch + "/" + kCafe, "top");
  std::string errors;
  std::vector<std::string> results = RunScript(
      scratch,
      "file " + ScriptForm(scratch + "/" + kCafe) + "\n" + "files " + ScriptForm(folder) + "|" + kCafe + "|" +
          kFurElise + "\n" + "file " + ScriptForm(folder) + "\\" + kFurElise + "\n",
      3, &errors);
  std::string base = Windows(scratch);
  // The alias is worked out for each path component and over the whole name: the folder "Für
  // Elise" gives FUR~MD52, while the file "Für Elise.mid" gives FUR~K9ER.MID.
  std::vector<std::string> expected = {
      base + "|CAF~WZFE.MID",
      base + "\\FUR~MD52|CAF~WZFE.MID|FUR~K9ER.MID",
      base + "\\FUR~MD52|FUR~K9ER.MID",
  };
  EXPECT_EQ(expected, results) << errors;

  // What the dialog hands back opens the file, as the programs open songs.
  HANDLE opened = CreateFileA((base + "\\FUR~MD52\\CAF~WZFE.MID").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, opened);
  char content[8] = {0};
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(opened, content, sizeof content, &read, nullptr));
  CloseHandle(opened);
  EXPECT_EQ("cafe", std::string(content, read));

  // An alias given back to a dialog is the same file again.
  testhooks::QueueDialogFile(base + "\\fur~md52\\caf~wzfe.mid");
  Buffer file(512, "");
  OPENFILENAMEA ofn = MakeOfn(&file, kMidiOpenFlags, kMidiFilter);
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(base + "\\FUR~MD52\\CAF~WZFE.MID", std::string(file.data()));
}

TEST_F(ComdlgTest, ScriptedNamesWithNoFormAreRefusedWithTheReason) {
  // The yen sign converts to a byte that does not convert back to it, so a name holding it gets
  // neither a plain form nor an alias, even though the file exists.
  std::string yenFolder = scratch + "/" + kYen + "dir";
  ASSERT_EQ(0, mkdir(yenFolder.c_str(), 0755));
  WriteHostFile(yenFolder + "/a.mid", "MThd");
  WriteHostFile(scratch + "/" + kYen + ".mid", "MThd");
  std::string errors;
  std::vector<std::string> results = RunScript(
      scratch,
      "file " + ScriptForm(scratch + "/" + kCafe) + "\n" +          // no such file: no alias
          "file " + ScriptForm(scratch + "/" + kYen + ".mid") + "\n" +  // one-way form
          "files " + ScriptForm(yenFolder) + "|a.mid\n" +              // the folder is the reason
          "file " + ScriptForm(yenFolder + "/a.mid") + "\n",
      4, &errors);
  EXPECT_EQ(std::vector<std::string>(4, "(cancelled)"), results);
  std::string fileRefusal =
      "answer refused, cancelled: This file name cannot be used: it has characters outside the Japanese "
      "(Shift-JIS) code page.\n";
  std::string folderRefusal = "answer refused, cancelled: The folder \"" + std::string(kYen) +
                              "dir\" cannot be used: its name has characters outside the Japanese (Shift-JIS) "
                              "code page.\n";
  // Compares the full text, so it also fixes the order and allows one message per refused line:
  // two that blame the file, then two that blame the folder, whichever way its path was written.
  EXPECT_EQ("sonrel: file dialog: " + fileRefusal + "sonrel: file dialog: " + fileRefusal + "sonrel: file dialog: " +
                folderRefusal + "sonrel: file dialog: " + folderRefusal,
            errors);
  // The first script line names a file that is not there, yet the reason given must be its
  // characters and not its absence.
  EXPECT_EQ(std::string::npos, errors.find("File not found"));
}

TEST_F(ComdlgTest, CodePageRefusalNamesTheFirstFolderWithoutAForm) {
  // The reason the chooser and the script give for a path with no form.
  std::string aliased = scratch + "/F\xC3\xBCr";  // has an alias, so is no reason
  ASSERT_EQ(0, mkdir(aliased.c_str(), 0755));
  ASSERT_EQ(0, mkdir((scratch + "/" + kYen + "dir").c_str(), 0755));
  ASSERT_EQ(0, mkdir((aliased + "/" + kYen + "sub").c_str(), 0755));
  auto folder = [](const std::string& name) {
    return "The folder \"" + name + "\" cannot be used: its name has characters outside the Japanese (Shift-JIS) code page.";
  };
  // The path is read from the left and the first folder with neither a form nor an alias is
  // blamed. "Für" exists and so has an alias, which moves the blame further along; the folder
  // "café" does not exist, so it has none. When just the last part fails, the general refusal is
  // given.
  const struct {
    std::string hostPath;
    std::string reason;
  } cases[] = {
      {scratch + "/" + kYen + "dir/a.mid", folder(std::string(kYen) + "dir")},
      {scratch + "/" + kYen + ".mid", comdlg::kCodePageRefusal},
      {aliased + "/" + kYen + ".mid", comdlg::kCodePageRefusal},
      {aliased + "/" + kYen + "sub/x.mid", folder(std::string(kYen) + "sub")},
      {scratch + "/caf\xC3\xA9/a.mid", folder("caf\xC3\xA9")},  // not there: no alias yet
      {scratch + "/" + kCafe, comdlg::kCodePageRefusal},
  };
  for (const auto& c : cases) EXPECT_EQ(c.reason, comdlg::CodePageRefusal(c.hostPath)) << c.hostPath;
  // With the extra argument the last part is itself taken as a folder, so it is named in the
  // reason. The same path without it would give the general file refusal.
  EXPECT_EQ(folder(std::string(kYen) + "dir"), comdlg::CodePageRefusal(scratch + "/" + kYen + "dir", true));
}

// A program keeps no record of the dialogs and boxes it shows: only a test
// reads them, and in a program they would only grow.
TEST_F(ComdlgTest, WithRecordsOffDialogsAndBoxesLeaveNone) {
  // Turns off the recording but not the hooks: the queued file and the queued box answer below
  // must still be taken, so the empty lists at the end are not due to dialogs that never ran.
  testhooks::KeepRecords(false);
  std::string song = MakeFile("song.mid");
  Buffer file(260);
  OPENFILENAMEA ofn = MakeOfn(&file, kMidiOpenFlags, kMidiFilter);
  testhooks::QueueDialogFile(Windows(song));
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(std::string(file.data()), Windows(song));
  testhooks::QueueMessageBoxAnswer(IDOK);
  EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_OK), IDOK);
  EXPECT_TRUE(testhooks::DialogsShown().empty());
  EXPECT_TRUE(testhooks::MessageBoxesShown().empty());
}
