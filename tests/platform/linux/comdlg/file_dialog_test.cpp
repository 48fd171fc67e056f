// The open and save dialogs' calls headless: the checks a chosen file passes,
// the default extension and the overwrite question, the structure sizes, the
// record of each dialog, cancels and refusals, and the owner's messages while
// a dialog is up.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/linux/comdlg/comdlg_internal.h"
#include "platform/testhooks.h"
#include "platform/win32.h"
#include "tests/platform/linux/comdlg/comdlg_fixture.h"
#include "tests/support/non_files.h"
#include "tests/support/scratch_files.h"

using namespace comdlg_test;

namespace {

// Both files exist on disk, so the refusal can only come from the number of names: two are
// answered to a dialog whose flags allow one. The buffer starts empty and must stay so, without
// even the first name being written.
TEST_F(ComdlgTest, SeveralFilesForASingleFileDialogAreRefused) {
  MakeFile("a.mid");
  MakeFile("b.mid");
  testhooks::QueueDialogFiles(Windows(scratch), {"a.mid", "b.mid"});
  Buffer file(256, "");
  OPENFILENAMEA ofn = MakeOfn(&file, kMidiOpenFlags, kMidiFilter);
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  EXPECT_EQ('\0', file.data()[0]);
}

// ---------------------------------------------------------------- save dialog

const UINT kSongEnd = WM_USER + 0x400;  // what an engine would post
// Counts each kSongEnd that reaches OwnerProcedure, at whatever time. The counters live outside
// the tests because a window procedure is a plain callback and gets no pointer to the test.
int songEndsSeen = 0;
// Raised by the test just before the dialog call and lowered right after it, so OwnerProcedure can
// tell a message dispatched from inside the call from one dispatched later.
bool dialogUp = false;
int songEndsSeenWhileUp = 0;

// Swallows kSongEnd after counting it; the second counter is a subset of the first. All other
// messages, those of window creation included, must go on to DefWindowProcA or CreateWindowExA
// could not complete normally.
LRESULT CALLBACK OwnerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kSongEnd) {
    ++songEndsSeen;
    if (dialogUp) ++songEndsSeenWhileUp;
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// The result of RegisterClassA is not looked at, so calling this again with a name that is still
// registered does no harm. A window that could not be made comes back as null, which callers
// assert against before they use it.
HWND MakeOwner(const char* className) {
  WNDCLASSA windowClass;
  // The fields not set below must be zero, since the structure starts with whatever was on the
  // stack.
  memset(&windowClass, 0, sizeof windowClass);
  windowClass.lpfnWndProc = OwnerProcedure;
  windowClass.lpszClassName = className;
  RegisterClassA(&windowClass);
  return CreateWindowExA(0, className, "owner", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 0, 0, 200, 100,
                         nullptr, nullptr, nullptr, nullptr);
}


// One save: the name typed into the dialog, the caller's lpstrDefExt, and the name that must come
// back in the buffer.
struct SaveCase {
  const char* typed;
  const char* defaultExtension;  // nullptr: none given
  const char* saved;
};

// A name with any extension is kept, even a foreign one: "list.txt" stays with "snl" given, and
// "a.b.c" counts as having "c". Only the first three characters of the default are appended, so
// "list" with "midi" becomes "list.mid". A null and an empty default both add nothing.
TEST_F(ComdlgTest, DefaultExtensionAppendedOnlyWhenTheNameHasNone) {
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
    // The offset points at the name as saved, not as typed. With a 20-byte folder, "list" becomes
    // a path of 20 + 1 + 8 = 29 bytes, and 29 - 8 = 21 is the index of the "l" after the
    // backslash.
    EXPECT_EQ(expected.size() - strlen(c.saved), ofn.nFileOffset);
  }
  // The record is not reset between rounds, so this covers them all. "list.snl" comes back from
  // two rounds without a question, which also shows that the dialog itself creates no file.
  EXPECT_TRUE(testhooks::MessageBoxesShown().empty());
}

// The existence check has to run on the completed name: "out" is no file, but "out.snl" is, so the
// question names "out.snl" in both spellings. A "no" returns to the dialog, which takes the next
// queued answer, or ends as cancelled when there is none.
TEST_F(ComdlgTest, OverwritePromptAskedAlsoForTheDefaultExtensionName) {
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
    // Given without an extension, this becomes "fresh.snl", which does not exist. It therefore
    // raises no second question, and the count of exactly one box below holds for this case too.
    if (c.anotherAnswer) testhooks::QueueDialogFile(directory + "\\fresh");
    // The reply is queued beforehand because the question is both asked and answered inside
    // GetSaveFileNameA, before the test gets control back.
    testhooks::QueueMessageBoxAnswer(c.reply);
    Buffer file(512, "");
    OPENFILENAMEA ofn = MakeOfn(&file, kSaveFlags, kListFilter);
    ofn.hwndOwner = owner;
    ofn.lpstrDefExt = "snl";
    BOOL result = GetSaveFileNameA(&ofn);
    std::vector<testhooks::MessageBoxRecord> boxes = testhooks::MessageBoxesShown();
    // An ASSERT, since the lines below read boxes[0].
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(owner, boxes[0].owner);
    EXPECT_EQ(question, boxes[0].text);
    EXPECT_EQ("Confirm Save As", boxes[0].caption);
    EXPECT_EQ((UINT)(MB_YESNO | MB_ICONWARNING), boxes[0].type);
    // A "no" with nothing further queued looks to the caller like a plain cancel: FALSE, an
    // extended error of zero, and a buffer that does not hold the name that was declined.
    if (c.result == nullptr) {
      EXPECT_FALSE(result);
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
    // Each round takes away one of the two conditions for the question. "brand-new" becomes a name
    // that is not there, while "out" becomes the existing "out.snl" but is saved without the
    // overwrite flag.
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
  // The size must match exactly. 75 is refused although it is just one less than an accepted size,
  // and 88 is refused although it is larger than 76, so a plain minimum check would not pass this
  // table.
  struct Case {
    DWORD size;
    bool accepted;
  } cases[] = {{76, true}, {sizeof(OPENFILENAMEA), true}, {0, false}, {75, false}, {88, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // Clears the record, so that the count at the end of the round is of this round's dialog
    // alone.
    testhooks::ResetAll();
    testhooks::QueueDialogFile(path);
    Buffer file(256, "");
    OPENFILENAMEA ofn = MakeOfn(&file, kMidiOpenFlags, kMidiFilter);
    // Replaces the size that MakeOfn has filled in; the other fields stay valid, so nothing else
    // can cause the refusal.
    ofn.lStructSize = c.size;
    EXPECT_EQ(c.accepted ? TRUE : FALSE, GetOpenFileNameA(&ofn));
    EXPECT_EQ(c.accepted ? 0u : kStructSizeError, CommDlgExtendedError());
    EXPECT_EQ(c.accepted ? path : std::string(), std::string(file.data()));
    // A wrong size is caught before any dialog comes up: there is no record of one, and the queued
    // path does not reach the buffer.
    EXPECT_EQ(c.accepted ? 1u : 0u, testhooks::DialogsShown().size());
  }
}

// No answer is queued, so all three calls return FALSE as cancelled. They are recorded all the
// same, because the record holds what the caller passed in and not how the dialog ended.
TEST_F(ComdlgTest, DialogRecordHoldsFiltersAndInitialFile) {
  // An invented handle value. No window is made for it; it is only compared with the one in the
  // record.
  HWND owner = reinterpret_cast<HWND>(0x5678);
  char title[64];
  Buffer open(256, "");
  OPENFILENAMEA midi = MakeOfn(&open, kMidiOpenFlags, kMidiFilter);
  midi.hwndOwner = owner;
  midi.lpstrFileTitle = title;
  midi.nMaxFileTitle = sizeof title;
  EXPECT_FALSE(GetOpenFileNameA(&midi));

  Buffer list(256, "*.snl");
  // The written NUL at the end and the one the compiler adds form the double NUL that closes a
  // filter list. The array has 18 + 1 + 5 + 1 + 1 = 26 bytes, and the record is expected to hold
  // 25, without the last NUL.
  const char oneFilter[] = "Sonrel_List(*.snl)\0*.snl\0";
  OPENFILENAMEA listOpen = MakeOfn(&list, kMidiOpenFlags, oneFilter);
  EXPECT_FALSE(GetOpenFileNameA(&listOpen));

  Buffer save(512, "");
  OPENFILENAMEA saveOfn = MakeOfn(&save, kSaveFlags, kListFilter);
  saveOfn.lpstrDefExt = "snl";
  // Different from the 1 that the first record shows, so a record that ignored the caller's index
  // would be noticed.
  saveOfn.nFilterIndex = 2;
  EXPECT_FALSE(GetSaveFileNameA(&saveOfn));

  std::vector<testhooks::DialogRecord> shown = testhooks::DialogsShown();
  // Records come in the order of the calls, which is what the indices below rely on.
  ASSERT_EQ(3u, shown.size());
  EXPECT_FALSE(shown[0].save);
  EXPECT_EQ(owner, shown[0].owner);
  EXPECT_EQ(76u, shown[0].structSize);
  EXPECT_EQ(kMidiOpenFlags, shown[0].flags);
  EXPECT_EQ(std::string(kMidiFilter, sizeof kMidiFilter - 1), shown[0].filter);
  EXPECT_EQ(1u, shown[0].filterIndex);
  EXPECT_EQ("", shown[0].initialFile);
  EXPECT_EQ(256u, shown[0].maxFile);
  EXPECT_TRUE(shown[0].hasFileTitle);
  EXPECT_EQ(64u, shown[0].maxFileTitle);
  EXPECT_EQ("", shown[0].defaultExtension);

  EXPECT_EQ(std::string(oneFilter, sizeof oneFilter - 1), shown[1].filter);
  // The buffer's text on entry is recorded as it stands, wildcard included.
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
    // A function and not a ready answer, so that each round queues its own answer only when it
    // runs and no earlier round can take it.
    std::function<void()> queue;
    // The missing folder is tried with OFN_PATHMUSTEXIST alone, which shows that the folder check
    // works without a demand that the file exist.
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
    c.queue();
    Buffer file(256, "*.snl");
    // A copy of all the bytes and not just of the text, so that a write behind the first NUL would
    // show as well.
    std::vector<char> before = file.bytes;
    OPENFILENAMEA ofn = MakeOfn(&file, c.flags, kListFilter);
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    // A refusal cannot be told from a cancel by the caller: both give FALSE and an extended error
    // of zero.
    EXPECT_EQ(0u, CommDlgExtendedError());
    EXPECT_TRUE(before == file.bytes);
  }
  // The refused answers were each taken by their own dialog: the next one
  // gets what is queued next.
  testhooks::QueueDialogFile(existing);
  // The text that the refused rounds had to leave alone is replaced this time, as the answer is a
  // file that exists.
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

// The reason for a refusal is read from CheckChosenFile directly, because through the dialog a
// caller sees only FALSE. The same name then goes through an open, a multi-select open and a save.
TEST_P(ComdlgNonFile, RefusedWhereAFileMustExistAndAskedAboutOnSave) {
  const std::string kind = GetParam().name;
  std::string host = scratch + "/odd.mid";
  std::string why;
  // The message carries what the maker wrote into why, so a kind that could not be created is
  // reported with its cause.
  ASSERT_TRUE(GetParam().make(host, &why)) << why;
  MakeFile("good.mid");

  // A folder and a dangling link have texts of their own, and each remaining kind shares the last
  // one. The link is reported as not found because following it leads to nothing.
  std::string expectedRefusal = kind == "Directory"      ? "odd.mid\nThis is a folder. Choose a file."
                                : kind == "DanglingLink" ? "odd.mid\nFile not found.\nCheck the file name and try again."
                                                         : "odd.mid\nThis is not a file. Choose a file.";
  for (DWORD flags : {kMidiOpenFlags, kAddFlags}) {
    Buffer unused(256, "");
    OPENFILENAMEA check = MakeOfn(&unused, flags, kMidiFilter);
    comdlg::Checked checked;
    EXPECT_EQ(expectedRefusal, comdlg::CheckChosenFile(&check, false, Windows(host), &checked));
  }

  // Through the dialog: refused alone and among good files, the caller's
  // buffer untouched, and nothing waits on the name.
  {
    // Opening certain non-files, such as a FIFO without a writer, blocks. The guard covers both
    // dialogs of this block, so a check that opens the name ends as a failure and does not stall
    // the run.
    HangGuard guard("open dialogs on " + kind, 5);
    testhooks::QueueDialogFile(Windows(host));
    Buffer file(256, "*.mid");
    std::vector<char> before = file.bytes;
    OPENFILENAMEA ofn = MakeOfn(&file, kMidiOpenFlags, kMidiFilter);
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    EXPECT_TRUE(before == file.bytes);

    // One bad name refuses the whole selection: "good.mid" is not handed over on its own, and the
    // buffer stays empty.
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
  // Queued for each kind, though a folder and a dangling link raise no question and leave it
  // unused.
  testhooks::QueueMessageBoxAnswer(IDYES);
  Buffer file(512, "");
  OPENFILENAMEA ofn = MakeOfn(&file, kSaveFlags, kListFilter);
  ofn.hwndOwner = owner;
  BOOL saved;
  {
    // The existence check of a save must not open the name either, so it runs under a guard of its
    // own.
    HangGuard guard("save dialog on " + kind, 5);
    saved = GetSaveFileNameA(&ofn);
  }
  std::vector<testhooks::MessageBoxRecord> boxes = testhooks::MessageBoxesShown();
  if (kind == "Directory") {
    EXPECT_FALSE(saved);
    EXPECT_TRUE(boxes.empty());
  } else {
    EXPECT_TRUE(saved);
    // After the "yes", or without a question for the link, the path comes back unchanged; what the
    // name really is does not hold up the save.
    EXPECT_EQ(Windows(host), std::string(file.data()));
    ASSERT_EQ(present ? 1u : 0u, boxes.size());
    if (present) {
      EXPECT_EQ("odd.mid already exists.\nDo you want to replace it?", boxes[0].text);
    }
  }
  DestroyWindow(owner);
}

// Runs the test once for each entry of kNonFileKinds. The entry's name becomes the suffix of the
// test's name, so it has to be unique and made of characters that googletest accepts there.
INSTANTIATE_TEST_SUITE_P(Kinds, ComdlgNonFile,
                         testing::ValuesIn(kNonFileKinds, kNonFileKinds + kNonFileKindCount),
                         [](const testing::TestParamInfo<NonFileKind>& info) {
                           return std::string(info.param.name);
                         });

// These flags ask for no check of the path, so a drive without a place on this system is still a
// successful answer. The overwrite check finds no file there, and "list.snl" already has its
// extension, so the text passes through unchanged.
TEST_F(ComdlgTest, SaveWithoutChecksHandsOnAPathWithNoPlaceHere) {
  // The program's own CreateFileA then fails and reports it.
  testhooks::QueueDialogFile("D:\\nowhere\\list.snl");
  Buffer file(512, "");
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
    // Both counters start from zero in each round, so the 1 expected below is this round's own
    // message.
    songEndsSeen = songEndsSeenWhileUp = 0;
    testhooks::QueueDialogFile(path);
    // PostMessageA only puts the message in the queue. OwnerProcedure sees it during the call only
    // if the dialog's own loop dispatches messages for other windows.
    testhooks::SetModalInterlude([owner] { PostMessageA(owner, kSongEnd, 0, 0); });
    Buffer file(256, "");
    // The save names a file that exists. Without the overwrite flag no question comes up, so it
    // must be the dialog's loop, and not a message box's, that delivers the post.
    OPENFILENAMEA ofn = MakeOfn(&file, save ? OFN_HIDEREADONLY : kMidiOpenFlags, kMidiFilter);
    ofn.hwndOwner = owner;
    dialogUp = true;
    BOOL result = save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
    dialogUp = false;
    EXPECT_TRUE(result);
    // Together the two counts say that the message arrived exactly once and inside the call: lost
    // or late would give 0 here, delivered twice would give 2.
    EXPECT_EQ(1, songEndsSeenWhileUp);
    EXPECT_EQ(1, songEndsSeen);
  }
  DestroyWindow(owner);
}

// ---------------------------------------------------------------- code page 932

TEST_F(ComdlgTest, Cp932NameWithTrailByte5CRoundTripsThroughARealFile) {
  // U+30BD KATAKANA SO is 83 5C in code page 932: its trail byte is a backslash.
  const std::string soUtf8 = "\xE3\x82\xBD";
  const std::string soCp932 = "\x83\x5C";
  std::string host = MakeFile(soUtf8 + ".mid", "MThd-so");
  std::string path = Windows(host);
  // The last six bytes are 83 5C and the four of ".mid". The offsets below count back from the end
  // in the same way.
  ASSERT_EQ(soCp932 + ".mid", path.substr(path.size() - 6));

  testhooks::QueueDialogFiles(Windows(scratch), {soCp932 + ".mid"});
  Buffer file(512, "*.mid;*.midi;*.rmi");
  char title[64];
  OPENFILENAMEA ofn = MakeOfn(&file, kAddFlags, kMidiFilter);
  ofn.lpstrFileTitle = title;
  ofn.nMaxFileTitle = sizeof title;
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(path + std::string(2, '\0'), file.Bytes(path.size() + 2));
  // The name starts at the byte 83. Were 5C taken for a separator, the offset would be four from
  // the end and the title just ".mid".
  EXPECT_EQ(path.size() - 6, ofn.nFileOffset);
  EXPECT_EQ(path.size() - 3, ofn.nFileExtension);
  EXPECT_EQ(soCp932 + ".mid", std::string(title));

  // The returned bytes are used as they are, which closes the circle: the name was made in UTF-8,
  // given out in code page 932, and has to lead back to the same file.
  HANDLE opened = CreateFileA(file.data(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, opened);
  char content[16] = {0};
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(opened, content, sizeof content, &read, nullptr));
  CloseHandle(opened);
  // Built with the count from ReadFile, so the comparison covers exactly the bytes that were read.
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
  // The NULs are added as single characters, since a C string would end at the first one. The last
  // two are the end of "y.mid" and the end of the list.
  std::string expected = windowsFolder + '\0' + "x.mid" + '\0' + "y.mid" + '\0' + '\0';
  EXPECT_EQ(expected, several.Bytes(expected.size()));
  EXPECT_EQ(windowsFolder.size() + 1, multi.nFileOffset);

  // One file in that folder: the name offset is past the folder's trail byte.
  testhooks::QueueDialogFile(windowsFolder + "\\x.mid");
  Buffer one(512, "");
  OPENFILENAMEA single = MakeOfn(&one, kMidiOpenFlags, kMidiFilter);
  ASSERT_TRUE(GetOpenFileNameA(&single));
  EXPECT_EQ(windowsFolder + "\\x.mid", std::string(one.data()));
  // The same number as for several files, but the byte before the name is now a real backslash and
  // not a NUL.
  EXPECT_EQ(windowsFolder.size() + 1, single.nFileOffset);
}

// A program keeps no record of the dialogs and boxes it shows: only a test
// reads them, and in a program they would only grow.
TEST_F(ComdlgTest, WithRecordsOffDialogsAndBoxesLeaveNone) {
  // Switched off before the first dialog, so neither of the two calls below may leave an entry.
  testhooks::KeepRecords(false);
  std::string song = MakeFile("song.mid");
  Buffer file(260);
  OPENFILENAMEA ofn = MakeOfn(&file, kMidiOpenFlags, kMidiFilter);
  testhooks::QueueDialogFile(Windows(song));
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(std::string(file.data()), Windows(song));
  testhooks::QueueMessageBoxAnswer(IDOK);
  EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_OK), IDOK);
  // Both calls have returned their queued answers by now, so the empty lists mean that nothing was
  // recorded, not that nothing was shown.
  EXPECT_TRUE(testhooks::DialogsShown().empty());
  EXPECT_TRUE(testhooks::MessageBoxesShown().empty());
}

}  // namespace
