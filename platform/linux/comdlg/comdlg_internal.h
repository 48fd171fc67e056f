// platform/linux/comdlg: the layer's open and save dialogs (the GTK file chooser, test answers).
// May include: platform/linux/plat_*.h, platform/linux/win32/*.h, GTK.
//
// What the files of the common dialog part share. Not seen by the programs.
// Texts and paths here are in the programs' form (code page 932 bytes,
// Windows paths) unless a name says host.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/linux/plat_records.h"
#include "platform/linux/win32/comdlg.h"

namespace comdlg {

// Error codes of CommDlgExtendedError.
enum : DWORD {
  kNoError = 0,
  kStructSize = 0x0001,
  kInitialization = 0x0002,
  kBufferTooSmall = 0x3003,
};

// The files a user chose: one directory (Windows form, no trailing
// backslash unless it is a root such as "Z:\") and the names in it.
struct Selection {
  std::string directory;
  std::vector<std::string> names;
};

// ---------------------------------------------------------------- answers
// One answer to a file dialog, as a test queued it or a script line gave it.
struct Answer {
  bool cancel;
  Selection selection;  // names empty only for a cancel
  std::string refusal;  // set when a script's path has no form for the program (UTF-8)
};

// Takes the next answer: a test's queue first, then the SONREL_DIALOG_ANSWERS
// script. False when there is none.
bool TakeAnswer(Answer* answer);
// Whether an answer is waiting (so a display's dialog is not shown).
bool AnswerWaiting();

// Keeps a dialog as it was asked for, when the layer records.
void RecordDialog(const plat_records::DialogRecord& shown);

// The epilogue a test set for the next dialog (empty when none).
std::function<void()> TakeEpilogue();

// What the test hooks give the dialogs and read of them: answers ahead of
// the script's, the epilogue of the next dialog, every dialog shown, and a
// fresh start (the script is read again at the next dialog).
void QueueAnswer(const Answer& answer);
void SetEpilogue(const std::function<void()>& epilogue);
std::vector<plat_records::DialogRecord> DialogsShown();
void ResetForTests();

// ---------------------------------------------------------------- paths
// "Z:\" and the like.
bool IsRootDirectory(const std::string& directory);
// Directory + backslash + name, with no doubled backslash after a root.
std::string JoinPath(const std::string& directory, const std::string& name);
// Splits a full Windows path into its directory and name (false when it
// has no separator or no name).
bool SplitPath(const std::string& path, std::string* directory, std::string* name);
// Offset of the extension in a file name (after its last dot), or npos.
size_t ExtensionOffset(const std::string& name);

// ---------------------------------------------------------------- filters
struct FilterPair {
  std::string label;    // code page 932
  std::string pattern;  // code page 932, several patterns separated by ';'
};
// Reads lpstrFilter's pairs up to its double NUL (a lone label without a
// pattern ends the list). `raw` gets the bytes read, each string's NUL kept.
void ReadFilters(const char* filter, std::vector<FilterPair>* pairs, std::string* raw);
// Windows-style wildcard match of one file name (UTF-8) against a pattern
// list such as "*.mid;*.midi;*.rmi" (UTF-8): case-insensitive; "*.*" and "*"
// match every name.
bool MatchesPatternList(const std::string& patternList, const std::string& name);
// An initial file text with '*' or '?' is a filter view, not a name.
bool IsWildcardText(const std::string& text);

// ---------------------------------------------------------------- results
// Writes a selection into the caller's buffers in the system's layout.
// Returns kNoError, or kBufferTooSmall when the file buffer cannot hold it
// (then nothing but the needed size is written). A title longer than its
// buffer is cut to it; nothing is written past either buffer.
DWORD WriteSelection(OPENFILENAMEA* ofn, const Selection& selection);

// ---------------------------------------------------------------- GTK
// The dialog's answer from the real file chooser.
struct ChooserOutcome {
  bool accepted;
  Selection selection;  // Windows form, validated as the dialog does
  DWORD filterIndex;    // 1-based, 0 when a filter of our own was current
};
struct ChooserRequest {
  bool save;
  HWND owner;
  const OPENFILENAMEA* ofn;
  std::string title;  // UTF-8
  std::function<void()> interlude;
};
void RunChooser(const ChooserRequest& request, ChooserOutcome* outcome);

// The checks every chosen file passes before the dialog accepts it, shared by
// the real chooser and the queued answers. Returns an empty string when it
// is accepted, else the message to show (UTF-8).
struct Checked {
  std::string windowsPath;  // after the default extension
  std::string hostPath;     // empty when the path has no host form
};
std::string CheckChosenFile(const OPENFILENAMEA* ofn, bool save, const std::string& windowsPath,
                            Checked* checked);

// What a host path names once links are followed (a look only).
bool HostIsDirectory(const std::string& hostPath);
bool HostExists(const std::string& hostPath);

// The overwrite question's text for a file name (code page 932).
std::string OverwriteQuestion(const std::string& name);
extern const char* const kOverwriteCaption;
extern const char* const kCodePageRefusal;
// Why a host path has no form for the program (UTF-8): the file's name, or
// the first folder on the way whose name has none (the path's own last name
// too, when it names a folder).
std::string CodePageRefusal(const std::string& hostPath, bool pathIsFolder = false);

}  // namespace comdlg
