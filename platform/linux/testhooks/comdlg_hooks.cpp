// The common dialogs' hooks: answers queued ahead of any script, the
// epilogue of the next dialog and the record of the dialogs shown, kept by
// the comdlg part (comdlg_internal.h).
#include <functional>
#include <string>
#include <vector>

#include "platform/linux/comdlg/comdlg_internal.h"
#include "platform/linux/testhooks/hooks_internal.h"
#include "platform/testhooks.h"

namespace testhooks_parts {

void RegisterComdlg() { RegisterReset(comdlg::ResetForTests); }

}  // namespace testhooks_parts

namespace testhooks {

void QueueDialogCancel() {
  comdlg::Answer answer;
  answer.cancel = true;
  comdlg::QueueAnswer(answer);
}

void QueueDialogFile(const std::string& windowsPath) {
  comdlg::Answer answer;
  answer.cancel = false;
  std::string directory, name;
  if (comdlg::SplitPath(windowsPath, &directory, &name)) {
    answer.selection.directory = directory;
    answer.selection.names.push_back(name);
  } else {
    // A bare name: kept as given, the dialog judges it as it would a typed one.
    answer.selection.names.push_back(windowsPath);
  }
  comdlg::QueueAnswer(answer);
}

void QueueDialogFiles(const std::string& windowsDirectory, const std::vector<std::string>& names) {
  comdlg::Answer answer;
  answer.cancel = false;
  answer.selection.directory = windowsDirectory;
  answer.selection.names = names;
  comdlg::QueueAnswer(answer);
}

void SetDialogEpilogue(const std::function<void()>& epilogue) { comdlg::SetEpilogue(epilogue); }

std::vector<DialogRecord> DialogsShown() { return comdlg::DialogsShown(); }

void ResetDialogs() { comdlg::ResetForTests(); }

}  // namespace testhooks
