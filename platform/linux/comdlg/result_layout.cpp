// The chosen files as the system's dialogs hand them back in lpstrFile,
// nFileOffset, nFileExtension and lpstrFileTitle.
#include <string.h>

#include "platform/linux/comdlg/comdlg_internal.h"
#include "platform/linux/plat_text.h"

namespace comdlg {
namespace {

// As the system does, a file buffer that is too small gets the size it
// would have needed in its first two bytes, so a caller can retry.
void ReportNeededSize(OPENFILENAMEA* ofn, size_t needed) {
  if (ofn->lpstrFile == nullptr || ofn->nMaxFile < 2) return;
  WORD size = needed > 0xFFFF ? 0xFFFF : static_cast<WORD>(needed);
  ofn->lpstrFile[0] = static_cast<char>(size & 0xFF);
  ofn->lpstrFile[1] = static_cast<char>(size >> 8);
}

DWORD WriteOne(OPENFILENAMEA* ofn, const std::string& directory, const std::string& name) {
  std::string path = JoinPath(directory, name);
  size_t nameOffset = path.size() - name.size();
  // A multi-select caller walks the names up to an empty one, so it needs the
  // second NUL inside its buffer; a single-select one only needs the first.
  bool walksNames = (ofn->Flags & OFN_ALLOWMULTISELECT) != 0;
  size_t needed = path.size() + (walksNames ? 2 : 1);
  if (needed > ofn->nMaxFile || nameOffset > 0xFFFF || path.size() > 0xFFFF) {
    ReportNeededSize(ofn, needed);
    return kBufferTooSmall;
  }
  bool wantsTitle = ofn->lpstrFileTitle != nullptr && ofn->nMaxFileTitle > 0;

  memcpy(ofn->lpstrFile, path.data(), path.size());
  ofn->lpstrFile[path.size()] = '\0';
  if (path.size() + 1 < ofn->nMaxFile) ofn->lpstrFile[path.size() + 1] = '\0';
  ofn->nFileOffset = static_cast<WORD>(nameOffset);
  size_t extension = ExtensionOffset(name);
  if (extension == std::string::npos) {
    ofn->nFileExtension = static_cast<WORD>(path.size());  // at the NUL: no extension
  } else if (extension == name.size()) {
    ofn->nFileExtension = 0;  // a name that ends with its dot
  } else {
    ofn->nFileExtension = static_cast<WORD>(nameOffset + extension);
  }
  if (wantsTitle) {
    // A title longer than its buffer does not fail the dialog, as the
    // system's does not: it is cut to the buffer, here at a whole character
    // and always with its NUL, so a caller never reads a half character or
    // past the buffer.
    size_t length = plat_text::Cp932FitLength(name.c_str(), ofn->nMaxFileTitle);
    memcpy(ofn->lpstrFileTitle, name.data(), length);
    ofn->lpstrFileTitle[length] = '\0';
  }
  return kNoError;
}

DWORD WriteSeveral(OPENFILENAMEA* ofn, const Selection& selection) {
  size_t needed = selection.directory.size() + 1;
  for (const std::string& name : selection.names) needed += name.size() + 1;
  needed += 1;  // the empty name after the last
  if (needed > ofn->nMaxFile || selection.directory.size() + 1 > 0xFFFF) {
    ReportNeededSize(ofn, needed);
    return kBufferTooSmall;
  }
  char* at = ofn->lpstrFile;
  memcpy(at, selection.directory.data(), selection.directory.size());
  at += selection.directory.size();
  *at++ = '\0';
  for (const std::string& name : selection.names) {
    memcpy(at, name.data(), name.size());
    at += name.size();
    *at++ = '\0';
  }
  *at = '\0';
  ofn->nFileOffset = static_cast<WORD>(selection.directory.size() + 1);
  ofn->nFileExtension = 0;
  return kNoError;
}

}  // namespace

DWORD WriteSelection(OPENFILENAMEA* ofn, const Selection& selection) {
  if (selection.names.empty()) return kInitialization;
  if (selection.names.size() == 1) return WriteOne(ofn, selection.directory, selection.names[0]);
  return WriteSeveral(ofn, selection);
}

}  // namespace comdlg
