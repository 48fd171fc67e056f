// Answers for file dialogs that no user answers: the tests' queue and the
// SONREL_DIALOG_ANSWERS script, plus the record of every dialog shown.
#include <stdio.h>
#include <stdlib.h>

#include <deque>
#include <fstream>
#include <mutex>

#include "platform/linux/comdlg/comdlg_internal.h"
#include "platform/linux/plat_faults.h"
#include "platform/linux/plat_text.h"
#include "platform/testhooks.h"

namespace comdlg {
namespace {

std::mutex lock;
std::deque<Answer> queued;
std::vector<testhooks::DialogRecord> shown;
std::function<void()> epilogue;

// The script is read once, at the first dialog that needs it, and consumed
// line by line; a reset reads it again (a test may point the setting elsewhere).
bool scriptLoaded = false;
std::deque<Answer> scripted;

// Script lines are the host's text (UTF-8); a line that is not valid UTF-8 is
// taken as code page 932 bytes as it stands.
std::string ScriptTextToCp932(const std::string& line) {
  std::string cp932;
  if (plat_text::Utf8ToCp932(line, &cp932)) return cp932;
  return line;
}

bool ParseScriptLine(const std::string& line, Answer* answer) {
  answer->cancel = false;
  answer->selection = Selection();
  if (line == "cancel") {
    answer->cancel = true;
    return true;
  }
  if (line.compare(0, 5, "file ") == 0) {
    std::string path = ScriptTextToCp932(line.substr(5));
    if (path.empty()) return false;
    std::string directory, name;
    if (SplitPath(path, &directory, &name)) {
      answer->selection.directory = directory;
      answer->selection.names.push_back(name);
    } else {
      answer->selection.names.push_back(path);
    }
    return true;
  }
  if (line.compare(0, 6, "files ") == 0) {
    std::string rest = ScriptTextToCp932(line.substr(6));
    // '|' (0x7C) is never a trail byte of code page 932, so a byte split is safe.
    size_t start = 0;
    bool first = true;
    while (start <= rest.size()) {
      size_t bar = rest.find('|', start);
      std::string part = rest.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
      if (first) {
        answer->selection.directory = part;
        first = false;
      } else if (!part.empty()) {
        answer->selection.names.push_back(part);
      }
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    return !answer->selection.directory.empty() && !answer->selection.names.empty();
  }
  return false;
}

void LoadScriptLocked() {
  if (scriptLoaded) return;
  scriptLoaded = true;
  scripted.clear();
  const char* file = getenv("SONREL_DIALOG_ANSWERS");
  if (file == nullptr || *file == '\0') return;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    fprintf(stderr, "sonrel: cannot read the dialog answers in %s\n", file);
    return;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    Answer answer;
    if (!ParseScriptLine(line, &answer)) {
      // A line we cannot read still stands for one dialog, so that the later
      // answers keep their places; it cancels that dialog.
      fprintf(stderr, "sonrel: %s:%d: not a dialog answer, taken as cancel: %s\n", file, number,
              line.c_str());
      answer.cancel = true;
      answer.selection = Selection();
    }
    scripted.push_back(answer);
  }
}

}  // namespace

bool TakeAnswer(Answer* answer) {
  std::lock_guard<std::mutex> guard(lock);
  if (!queued.empty()) {
    *answer = queued.front();
    queued.pop_front();
    return true;
  }
  LoadScriptLocked();
  if (!scripted.empty()) {
    *answer = scripted.front();
    scripted.pop_front();
    return true;
  }
  return false;
}

bool AnswerWaiting() {
  std::lock_guard<std::mutex> guard(lock);
  LoadScriptLocked();
  return !queued.empty() || !scripted.empty();
}

void RecordDialog(const DialogShown& dialog) {
  testhooks::DialogRecord record;
  record.save = dialog.save;
  record.owner = dialog.owner;
  record.structSize = dialog.structSize;
  record.flags = dialog.flags;
  record.filter = dialog.filter;
  record.filterIndex = dialog.filterIndex;
  record.initialFile = dialog.initialFile;
  record.maxFile = dialog.maxFile;
  record.hasFileTitle = dialog.hasFileTitle;
  record.maxFileTitle = dialog.maxFileTitle;
  record.defaultExtension = dialog.defaultExtension;
  std::lock_guard<std::mutex> guard(lock);
  shown.push_back(record);
}

std::function<void()> TakeEpilogue() {
  std::lock_guard<std::mutex> guard(lock);
  std::function<void()> taken;
  taken.swap(epilogue);
  return taken;
}

}  // namespace comdlg

namespace testhooks {

void QueueDialogCancel() {
  comdlg::Answer answer;
  answer.cancel = true;
  std::lock_guard<std::mutex> guard(comdlg::lock);
  comdlg::queued.push_back(answer);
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
  std::lock_guard<std::mutex> guard(comdlg::lock);
  comdlg::queued.push_back(answer);
}

void QueueDialogFiles(const std::string& windowsDirectory, const std::vector<std::string>& names) {
  comdlg::Answer answer;
  answer.cancel = false;
  answer.selection.directory = windowsDirectory;
  answer.selection.names = names;
  std::lock_guard<std::mutex> guard(comdlg::lock);
  comdlg::queued.push_back(answer);
}

void SetDialogEpilogue(const std::function<void()>& next) {
  std::lock_guard<std::mutex> guard(comdlg::lock);
  comdlg::epilogue = next;
}

std::vector<DialogRecord> DialogsShown() {
  std::lock_guard<std::mutex> guard(comdlg::lock);
  return comdlg::shown;
}

}  // namespace testhooks

extern "C" void PlatResetComdlg() {
  std::lock_guard<std::mutex> guard(comdlg::lock);
  comdlg::queued.clear();
  comdlg::shown.clear();
  comdlg::epilogue = nullptr;
  comdlg::scriptLoaded = false;
  comdlg::scripted.clear();
}
