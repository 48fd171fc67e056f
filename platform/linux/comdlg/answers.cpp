// Answers for file dialogs that no user answers: the tests' queue and the
// SONREL_DIALOG_ANSWERS script, plus the record of every dialog shown.
#include <glib.h>
#include <stdio.h>
#include <stdlib.h>

#include <deque>
#include <fstream>
#include <string>
#include <vector>
#include <mutex>

#include "platform/linux/comdlg/comdlg_internal.h"
#include "platform/linux/plat_faults.h"
#include "platform/linux/plat_text.h"

namespace comdlg {
namespace {

std::mutex g_lock;
std::deque<Answer> g_queued;
std::vector<plat_records::DialogRecord> g_shown;
std::function<void()> g_epilogue;

// The script is read once, at the first dialog that needs it, and consumed
// line by line; a reset reads it again (a test may point the setting elsewhere).
bool g_scriptLoaded = false;
std::deque<Answer> g_scripted;

// The parts of a files line between its bars. UTF-8 text can be split
// byte by byte; code page 932 bytes only between characters, since 0x7C is
// the trail byte of some (ポ is 83 7C).
std::vector<std::string> SplitAtBars(const std::string& text, bool cp932) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    if (cp932 && plat_text::IsCp932LeadByte(byte) && i + 1 < text.size()) {
      parts.back() += text.substr(i, 2);
      ++i;
    } else if (byte == '|') {
      parts.emplace_back();
    } else {
      parts.back() += text[i];
    }
  }
  return parts;
}

// A path of a script line (UTF-8) in the programs' form: as code page 932
// when it can be spelled, else through the file system with the aliases of
// the names it cannot spell. False with *refusal set when it has no form
// (`folder`: the path names a folder, which is then named as the reason).
bool ScriptPath(const std::string& utf8, bool folder, std::string* path, std::string* refusal) {
  if (plat_text::Utf8ToCp932(utf8, path)) return true;
  std::string host;
  if (!plat_text::WindowsTextPathToHost(utf8, &host)) {
    *refusal = kCodePageRefusal;
    return false;
  }
  if (plat_text::HostPathToWindows(host, path)) return true;
  *refusal = CodePageRefusal(host, folder);
  return false;
}

// A name of a files line in the folder the line names (both UTF-8).
bool ScriptName(const std::string& utf8Folder, const std::string& utf8, std::string* name, std::string* refusal) {
  if (plat_text::Utf8ToCp932(utf8, name)) return true;
  std::string hostFolder;
  if (!plat_text::WindowsTextPathToHost(utf8Folder, &hostFolder)) {
    *refusal = kCodePageRefusal;
    return false;
  }
  if (plat_text::HostNameToWindows(hostFolder, utf8, name)) return true;
  *refusal = CodePageRefusal(hostFolder + "/" + utf8);
  return false;
}

// Script lines are the host's text (UTF-8); a line that is not valid UTF-8 is
// taken as code page 932 bytes as it stands. A line whose path has no form
// for the program is still an answer: the dialog refuses it as it would a
// user's choice.
bool ParseScriptLine(const std::string& line, Answer* answer) {
  answer->cancel = false;
  answer->selection = Selection();
  answer->refusal.clear();
  if (line == "cancel") {
    answer->cancel = true;
    return true;
  }
  if (line.compare(0, 5, "file ") == 0) {
    std::string text = line.substr(5);
    std::string path = text;
    if (g_utf8_validate(text.data(), text.size(), nullptr) && !ScriptPath(text, false, &path, &answer->refusal))
      return true;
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
    std::string text = line.substr(6);
    bool utf8 = g_utf8_validate(text.data(), text.size(), nullptr);
    std::vector<std::string> parts = SplitAtBars(text, !utf8);
    std::vector<std::string> names;
    for (size_t i = 1; i < parts.size(); ++i) {
      if (!parts[i].empty()) names.push_back(parts[i]);
    }
    if (parts[0].empty() || names.empty()) return false;
    answer->selection.directory = parts[0];
    answer->selection.names = names;
    if (!utf8) return true;
    if (!ScriptPath(parts[0], true, &answer->selection.directory, &answer->refusal)) return true;
    for (size_t i = 0; i < names.size(); ++i) {
      if (!ScriptName(parts[0], names[i], &answer->selection.names[i], &answer->refusal)) return true;
    }
    return true;
  }
  return false;
}

void LoadScriptLocked() {
  if (g_scriptLoaded) return;
  g_scriptLoaded = true;
  g_scripted.clear();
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
    g_scripted.push_back(answer);
  }
}

}  // namespace

bool TakeAnswer(Answer* answer) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_queued.empty()) {
    *answer = g_queued.front();
    g_queued.pop_front();
    return true;
  }
  LoadScriptLocked();
  if (!g_scripted.empty()) {
    *answer = g_scripted.front();
    g_scripted.pop_front();
    return true;
  }
  return false;
}

bool AnswerWaiting() {
  std::lock_guard<std::mutex> guard(g_lock);
  LoadScriptLocked();
  return !g_queued.empty() || !g_scripted.empty();
}

void RecordDialog(const plat_records::DialogRecord& shown) {
  if (!plat_faults::Recording()) return;  // a program keeps no record
  std::lock_guard<std::mutex> guard(g_lock);
  g_shown.push_back(shown);
}

std::function<void()> TakeEpilogue() {
  std::lock_guard<std::mutex> guard(g_lock);
  std::function<void()> taken;
  taken.swap(g_epilogue);
  return taken;
}

void QueueAnswer(const Answer& answer) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_queued.push_back(answer);
}

void SetEpilogue(const std::function<void()>& next) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_epilogue = next;
}

std::vector<plat_records::DialogRecord> DialogsShown() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_shown;
}

void ResetForTests() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_queued.clear();
  g_shown.clear();
  g_epilogue = nullptr;
  g_scriptLoaded = false;
  g_scripted.clear();
}

}  // namespace comdlg
