// What the headless dialog tests share: the programs' flags and filters, a
// file buffer with a guard band, the dialog structure the programs fill, and
// the fixture (a scratch folder, no script, the hooks reset around each case).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/linux/plat_text.h"
#include "platform/testhooks.h"
#include "platform/win32.h"
#include "tests/support/scratch_files.h"

namespace comdlg_test {

const DWORD kMidiOpenFlags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
const DWORD kAddFlags = OFN_ALLOWMULTISELECT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_EXPLORER;
const DWORD kSaveFlags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
const DWORD kStructSizeError = 0x0001;
const char kMidiFilter[] = "MIDI\0*.mid;*.midi;*.rmi\0All File\0*.*\0";
const char kListFilter[] = "Sonrel_List(*.snl)\0*.snl\0All File\0*.*\0";

inline std::string Windows(const std::string& hostPath) {
  std::string windowsPath;
  EXPECT_TRUE(plat_text::HostPathToWindows(hostPath, &windowsPath)) << hostPath;
  return windowsPath;
}

// A file buffer with a guard band after nMaxFile, to see that nothing is
// written past the size the caller gave.
struct Buffer {
  static const size_t kGuard = 64;
  std::vector<char> bytes;
  DWORD size;
  explicit Buffer(DWORD maxFile, const std::string& initial = std::string())
      : bytes(maxFile + kGuard, '\x7F'), size(maxFile) {
    memcpy(bytes.data(), initial.c_str(), initial.size() + 1);
  }
  char* data() { return bytes.data(); }
  bool GuardIntact() const {
    for (size_t i = size; i < bytes.size(); ++i) {
      if (bytes[i] != '\x7F') return false;
    }
    return true;
  }
  std::string Bytes(size_t count) const { return std::string(bytes.data(), count); }
};

inline OPENFILENAMEA MakeOfn(Buffer* file, DWORD flags, const char* filter) {
  OPENFILENAMEA ofn;
  memset(&ofn, 0, sizeof ofn);
  ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
  ofn.lpstrFilter = filter;
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file->data();
  ofn.nMaxFile = file->size;
  ofn.Flags = flags;
  return ofn;
}

class ComdlgTest : public testing::Test {
 protected:
  void SetUp() override {
    unsetenv("SONREL_DIALOG_ANSWERS");
    testhooks::ResetAll();
    scratch = MakeScratchDir("comdlg");
  }
  void TearDown() override {
    unsetenv("SONREL_DIALOG_ANSWERS");
    testhooks::ResetAll();
  }
  std::string MakeFile(const std::string& name, const std::string& content = "MThd") {
    std::string host = scratch + "/" + name;
    WriteHostFile(host, content);
    return host;
  }
  std::string scratch;
};

}  // namespace comdlg_test
