// The answers a headless dialog takes: the tests' queue, then the script's
// lines, the epilogue after an answer, and the names a script gives that code
// page 932 cannot spell (aliases, or a refusal with its reason).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/linux/comdlg/comdlg_internal.h"
#include "platform/testhooks.h"
#include "platform/win32.h"
#include "tests/platform/linux/comdlg/comdlg_fixture.h"
#include "tests/support/scratch_files.h"

using namespace comdlg_test;

namespace {

// ---------------------------------------------------------------- queued and scripted answers

bool HostExists(const std::string& hostPath) {
  struct stat info;
  return stat(hostPath.c_str(), &info) == 0;
}

TEST_F(ComdlgTest, EpilogueRunsOnceAfterTheAnswerIsTaken) {
  std::string host = MakeFile("vanishing.snl");
  std::string path = Windows(host);
  int runs = 0;
  testhooks::QueueDialogFile(path);
  testhooks::QueueDialogFile(path);
  testhooks::SetDialogEpilogue([&] {
    ++runs;
    unlink(host.c_str());  // the file goes before the program opens it
  });
  Buffer file(256, "*.snl");
  OPENFILENAMEA ofn = MakeOfn(&file, kMidiOpenFlags, kListFilter);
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
  WriteHostFile(script, "file " + a + "\r\n" + "\n" + "cancel\n" + "not an answer\n" + "files " + directory +
                            "|b.mid|c.mid\n");
  setenv("SONREL_DIALOG_ANSWERS", script.c_str(), 1);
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
    std::string got(file.data(), ofn.nFileOffset);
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

// ---------------------------------------------------------------- names code page 932 cannot spell

const char kPopUtf8[] = "\xE3\x83\x9D\xE3\x83\x83\xE3\x83\x97";  // ポップ: 83 7C 83 62 83 76
const char kPopCp932[] = "\x83\x7C\x83\x62\x83\x76";
const char kCafe[] = "caf\xC3\xA9.mid";
const char kFurElise[] = "F\xC3\xBCr Elise.mid";
const char kYen[] = "\xC2\xA5";

// The Windows form of a host path written as UTF-8, as a script has it.
std::string ScriptForm(const std::string& hostPath) {
  std::string text = "Z:";
  for (char c : hostPath) text.push_back(c == '/' ? '\\' : c);
  return text;
}

// The answers of `count` dialogs to a script, one line each: "dir|name|..."
// or "(cancelled)", and what the layer wrote to stderr.
std::vector<std::string> RunScript(const std::string& scratch, const std::string& lines, int count,
                                   std::string* errors) {
  std::string script = scratch + "/answers.txt";
  WriteHostFile(script, lines);
  setenv("SONREL_DIALOG_ANSWERS", script.c_str(), 1);
  testhooks::ResetAll();
  std::vector<std::string> results;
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

TEST_F(ComdlgTest, ScriptedFilesLineIsSplitBeforeItIsConverted) {
  // The first character of ポップ has 0x7C, the bar, as its trail byte.
  std::string folder = scratch + "/" + kPopUtf8;
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  WriteHostFile(folder + "/song.mid", "MThd");
  WriteHostFile(folder + "/" + kPopUtf8 + ".mid", "MThd");
  std::string windowsFolder = Windows(folder);
  ASSERT_EQ(kPopCp932, windowsFolder.substr(windowsFolder.size() - 6));
  // The same line in UTF-8, and as code page 932 bytes (not UTF-8, so taken
  // as they stand and split between characters).
  std::string errors;
  std::vector<std::string> results =
      RunScript(scratch,
                "files " + ScriptForm(folder) + "|song.mid|" + kPopUtf8 + ".mid\n" + "files " + windowsFolder +
                    "|song.mid|" + kPopCp932 + ".mid\n",
                2, &errors);
  std::string expected = windowsFolder + "|song.mid|" + kPopCp932 + ".mid";
  EXPECT_EQ((std::vector<std::string>{expected, expected}), results) << errors;
  EXPECT_EQ("", errors);
}

TEST_F(ComdlgTest, ScriptedNamesCodePage932CannotSpellComeBackAsAliases) {
  std::string folder = scratch + "/F\xC3\xBCr Elise";  // a folder that needs an alias too
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  WriteHostFile(folder + "/" + kCafe, "cafe");
  WriteHostFile(folder + "/" + kFurElise, "fur");
  WriteHostFile(scratch + "/" + kCafe, "top");
  std::string errors;
  std::vector<std::string> results = RunScript(
      scratch,
      "file " + ScriptForm(scratch + "/" + kCafe) + "\n" + "files " + ScriptForm(folder) + "|" + kCafe + "|" +
          kFurElise + "\n" + "file " + ScriptForm(folder) + "\\" + kFurElise + "\n",
      3, &errors);
  std::string base = Windows(scratch);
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
  EXPECT_EQ("sonrel: file dialog: " + fileRefusal + "sonrel: file dialog: " + fileRefusal + "sonrel: file dialog: " +
                folderRefusal + "sonrel: file dialog: " + folderRefusal,
            errors);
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
  EXPECT_EQ(folder(std::string(kYen) + "dir"), comdlg::CodePageRefusal(scratch + "/" + kYen + "dir", true));
}

}  // namespace
