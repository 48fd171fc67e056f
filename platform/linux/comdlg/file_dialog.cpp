// GetOpenFileNameA and GetSaveFileNameA: the checks a chosen file passes,
// the modal run (the real chooser with a display, queued answers without),
// and the result in the caller's buffers.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "platform/linux/comdlg/comdlg_internal.h"
#include "platform/linux/plat_files.h"
#include "platform/linux/plat_text.h"
#include "platform/linux/plat_ui.h"
#include "platform/linux/win32/user.h"

namespace comdlg {

// Takes one Open or Save As request from the caller's OPENFILENAMEA to a BOOL result. Both
// exported entry points go through RunFileDialog, which checks the structure, records the request
// and hands plat_ui::RunDialog two ways to get a choice: RunChooser or AnswerWithoutDisplay.
// CheckChosenFile holds the rules for one path, and WriteSelection puts accepted names into the
// caller's buffers. The outcome code sits in g_lastError behind g_errorLock. It is cleared once
// the structure has passed its checks, so a plain cancel leaves kNoError for CommDlgExtendedError.
const char* const kOverwriteCaption = "Confirm Save As";
const char* const kCodePageRefusal =
    "This file name cannot be used: it has characters outside the Japanese (Shift-JIS) code page.";

// Grows folder one component at a time, since each name is converted relative to the folder it
// lies in. "/a/b/c.mid" tests "a" in "/", "b" in "/a" and "c.mid" in "/a/b".
std::string CodePageRefusal(const std::string& hostPath, bool pathIsFolder) {
  // The first name on the way that has no form for the program is the reason.
  std::string folder = "/";
  size_t position = hostPath.empty() || hostPath[0] != '/' ? 0 : 1;
  if (position == 0) {
    // With a null buffer getcwd allocates the text itself, hence the free. If it fails, folder
    // stays "/".
    char* here = getcwd(nullptr, 0);
    if (here != nullptr) folder = here;
    free(here);
  }
  while (position < hostPath.size()) {
    size_t end = hostPath.find('/', position);
    if (end == std::string::npos) end = hostPath.size();
    std::string component = hostPath.substr(position, end - position);
    // Steps over the slash, so after the last component position is at or past the end of the
    // path, which is how the test below knows the last name.
    position = end + 1;
    if (component.empty() || component == ".") continue;
    std::string cp932;
    if (!plat_text::HostNameToWindows(folder, component, &cp932)) {
      if (position >= hostPath.size() && !pathIsFolder) break;
      return "The folder \"" + component +
             "\" cannot be used: its name has characters outside the Japanese (Shift-JIS) code page.";
    }
    folder += (folder == "/" ? "" : "/") + component;
  }
  return kCodePageRefusal;
}

bool HostIsDirectory(const std::string& hostPath) {
  struct stat info;
  // stat follows links: a link to a folder counts as a folder, and a dangling link as nothing at
  // all.
  return stat(hostPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool HostExists(const std::string& hostPath) {
  struct stat info;
  return stat(hostPath.c_str(), &info) == 0;
}

namespace {

// The code is one value for the whole process, not one per thread, so a dialog on another thread
// replaces it.
std::mutex g_errorLock;
DWORD g_lastError = kNoError;

void SetLastDialogError(DWORD error) {
  std::lock_guard<std::mutex> guard(g_errorLock);
  g_lastError = error;
}

// A caller's text read no further than its buffer, NUL or not.
std::string BoundedText(const char* text, DWORD capacity) {
  if (text == nullptr) return std::string();
  size_t length = 0;
  while (length < capacity && text[length] != '\0') ++length;
  return std::string(text, length);
}

std::string HostParent(const std::string& hostPath) {
  size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return hostPath.substr(0, slash);
}

std::string Shown(const std::string& cp932) { return plat_text::Cp932ToUtf8(cp932.c_str()); }

// What the system appends: a dot and at most three characters of lpstrDefExt.
std::string DefaultExtension(const OPENFILENAMEA* ofn) {
  if (ofn->lpstrDefExt == nullptr) return std::string();
  // Cuts at three bytes: "midi" gives "mid". CheckChosenFile adds the dot.
  std::string extension = BoundedText(ofn->lpstrDefExt, 3);
  return extension;
}

void ReportRefusal(std::string refusal) {
  // The messages of CheckChosenFile contain line breaks; replacing them keeps each report on one
  // line.
  for (char& c : refusal) {
    if (c == '\n') c = ' ';
  }
  fprintf(stderr, "sonrel: file dialog: answer refused, cancelled: %s\n", refusal.c_str());
}

// The answer of a dialog that no user sees: the next queued or scripted one,
// judged as the dialog would judge a user's choice.
bool AnswerWithoutDisplay(const OPENFILENAMEA* ofn, bool save, Selection* result) {
  // Goes round again only when the overwrite question is not answered Yes. Each turn uses up one
  // answer, and running out of them counts as a cancel. A refused answer ends the dialog without
  // trying the next.
  while (true) {
    Answer answer;
    if (!TakeAnswer(&answer) || answer.cancel) return false;
    if (!answer.refusal.empty()) {
      ReportRefusal(answer.refusal);
      return false;
    }
    const Selection& given = answer.selection;
    if (given.names.empty()) return false;
    if (given.names.size() > 1 && (ofn->Flags & OFN_ALLOWMULTISELECT) == 0) {
      fprintf(stderr, "sonrel: file dialog: several files answered to a single-file dialog; cancelled\n");
      return false;
    }
    Selection checkedSelection;
    for (size_t i = 0; i < given.names.size(); ++i) {
      Checked checked;
      std::string refusal = CheckChosenFile(ofn, save, JoinPath(given.directory, given.names[i]), &checked);
      if (!refusal.empty()) {
        ReportRefusal(refusal);
        return false;
      }
      // Split again from the checked path, because CheckChosenFile may have added an extension or
      // changed its form.
      std::string directory, name;
      if (!SplitPath(checked.windowsPath, &directory, &name)) {
        directory.clear();
        name = checked.windowsPath;
      }
      if (i == 0) {
        checkedSelection.directory = directory;
      } else if (directory != checkedSelection.directory) {
        // A Selection has room for one directory only, so every name must share the first one's,
        // compared byte for byte.
        fprintf(stderr, "sonrel: file dialog: answered files lie in different folders; cancelled\n");
        return false;
      }
      checkedSelection.names.push_back(name);
      if (save && (ofn->Flags & OFN_OVERWRITEPROMPT) != 0 && !checked.hostPath.empty() &&
          HostExists(checked.hostPath)) {
        std::string question = OverwriteQuestion(name);
        int reply = MessageBoxA(ofn->hwndOwner, question.c_str(), kOverwriteCaption,
                                MB_YESNO | MB_ICONWARNING);
        if (reply != IDYES) {
          // The break leaves only the inner loop; the emptied list is what tells the code after it
          // to take another answer.
          checkedSelection.names.clear();
          break;  // back to the dialog: the next answer, if any
        }
      }
    }
    if (checkedSelection.names.empty()) continue;
    *result = checkedSelection;
    return true;
  }
}

BOOL RunFileDialog(OPENFILENAMEA* ofn, bool save) {
  if (ofn == nullptr) {
    SetLastDialogError(kInitialization);
    return FALSE;
  }
  // Two sizes are accepted, the shorter one without the structure's later fields and the full one.
  // This comes before the other fields are read.
  if (ofn->lStructSize != OPENFILENAME_SIZE_VERSION_400A && ofn->lStructSize != sizeof(OPENFILENAMEA)) {
    SetLastDialogError(kStructSize);
    return FALSE;
  }
  // lpstrFile is both the source of the initial name and the place for the result, so the dialog
  // cannot run without it.
  if (ofn->lpstrFile == nullptr || ofn->nMaxFile == 0) {
    SetLastDialogError(kInitialization);
    return FALSE;
  }
  SetLastDialogError(kNoError);
  // Each folder the answer's names lie in is aliased once for all of them.
  plat_text::AliasScope aliasScope;

  std::vector<FilterPair> filters;
  plat_records::DialogRecord shown;
  shown.save = save;
  shown.owner = ofn->hwndOwner;
  shown.structSize = ofn->lStructSize;
  shown.flags = ofn->Flags;
  ReadFilters(ofn->lpstrFilter, &filters, &shown.filter);
  shown.filterIndex = ofn->nFilterIndex;
  shown.initialFile = BoundedText(ofn->lpstrFile, ofn->nMaxFile);
  shown.maxFile = ofn->nMaxFile;
  shown.hasFileTitle = ofn->lpstrFileTitle != nullptr;
  shown.maxFileTitle = ofn->nMaxFileTitle;
  shown.defaultExtension = ofn->lpstrDefExt != nullptr ? std::string(ofn->lpstrDefExt) : std::string();
  RecordDialog(shown);

  std::function<void()> interlude = plat_ui::TakeModalInterlude();
  bool accepted = false;
  Selection selection;
  // Starts as the caller's own index, which therefore stays as it was for a scripted answer or
  // when the chooser reports 0.
  DWORD filterIndex = ofn->nFilterIndex;
  // Both callbacks capture locals by reference and fill selection, so they must not be kept beyond
  // this call.
  auto user = [&]() {
    ChooserRequest request;
    request.save = save;
    request.owner = ofn->hwndOwner;
    request.ofn = ofn;
    request.title = ofn->lpstrTitle != nullptr && ofn->lpstrTitle[0] != '\0'
                        ? plat_text::Cp932ToUtf8(ofn->lpstrTitle)
                        : std::string(save ? "Save As" : "Open");
    request.interlude = interlude;
    ChooserOutcome outcome;
    RunChooser(request, &outcome);
    selection = outcome.selection;
    if (outcome.filterIndex != 0) filterIndex = outcome.filterIndex;
    return outcome.accepted;
  };
  auto scripted = [&]() {
    plat_ui::RunModalInterlude(ofn->hwndOwner, interlude);
    return AnswerWithoutDisplay(ofn, save, &selection);
  };
  accepted = plat_ui::RunDialog(user, AnswerWaiting, scripted);

  BOOL result = FALSE;
  if (accepted) {
    DWORD error = WriteSelection(ofn, selection);
    SetLastDialogError(error);
    // When the file buffer is too small the call returns FALSE although the user accepted, and
    // nFilterIndex is left alone.
    if (error == kNoError) {
      ofn->nFilterIndex = filterIndex;
      result = TRUE;
    }
  }
  // Runs after the results are written, for a cancel too. The early returns above do not take it,
  // so it stays set for a later dialog.
  std::function<void()> epilogue = TakeEpilogue();
  if (epilogue) epilogue();
  return result;
}

}  // namespace

std::string OverwriteQuestion(const std::string& name) {
  return name + " already exists.\nDo you want to replace it?";
}

std::string CheckChosenFile(const OPENFILENAMEA* ofn, bool save, const std::string& windowsPath,
                            Checked* checked) {
  std::string path = windowsPath;
  std::string directory, name;
  if (!SplitPath(path, &directory, &name)) name = path;
  // SplitPath never succeeds with an empty name, so this is reached only for an empty path.
  if (name.empty()) return "Type a file name.";
  std::string extension = save ? DefaultExtension(ofn) : std::string();
  // With "mid", "song" becomes "song.mid", while "song.x" and even "song." are kept, as a trailing
  // dot already counts as an extension.
  if (!extension.empty() && ExtensionOffset(name) == std::string::npos) {
    path += "." + extension;
    name += "." + extension;
  }
  // Set before the conversion, so a path without a host form is still returned with its extension.
  checked->windowsPath = path;
  checked->hostPath.clear();

  bool mustExist = (ofn->Flags & OFN_FILEMUSTEXIST) != 0;
  bool pathMustExist = mustExist || (ofn->Flags & OFN_PATHMUSTEXIST) != 0;
  std::string host;
  if (!plat_text::WindowsPathToHost(path.c_str(), &host)) {
    // A path with no place on this system: a save dialog without checks hands
    // it on as typed, and the program's own open of it reports the failure.
    if (pathMustExist) return Shown(path) + "\nPath does not exist.\nCheck the path and try again.";
    return std::string();
  }
  std::string canonical;
  // Converting back gives the form the program receives, and refuses a host name that has none.
  if (!plat_text::HostPathToWindows(host, &canonical)) return CodePageRefusal(host);
  checked->windowsPath = canonical;
  checked->hostPath = host;

  // Tested before the file itself, so a missing folder is reported as such and not as a missing
  // file.
  if (pathMustExist && !HostIsDirectory(HostParent(host))) {
    return Shown(directory.empty() ? path : directory) + "\nPath does not exist.\nCheck the path and try again.";
  }
  plat_files::Kind kind = plat_files::KindOf(host);
  // Applies to open and save alike, whatever the flags.
  if (kind == plat_files::Kind::Directory) return Shown(name) + "\nThis is a folder. Choose a file.";
  if (mustExist && kind == plat_files::Kind::Missing) {
    return Shown(name) + "\nFile not found.\nCheck the file name and try again.";
  }
  // A FIFO, socket or device has no bytes to open; a save to one fails at
  // the program's own open, as on a file it may not write.
  if (mustExist && kind == plat_files::Kind::Special) return Shown(name) + "\nThis is not a file. Choose a file.";
  return std::string();
}

}  // namespace comdlg

extern "C" {

BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA ofn) { return comdlg::RunFileDialog(ofn, false); }

BOOL WINAPI GetSaveFileNameA(LPOPENFILENAMEA ofn) { return comdlg::RunFileDialog(ofn, true); }

DWORD WINAPI CommDlgExtendedError(void) {
  // Reading does not clear the code; repeated calls return the same value until another dialog
  // sets it.
  std::lock_guard<std::mutex> guard(comdlg::g_errorLock);
  return comdlg::g_lastError;
}

}  // extern "C"
