// What the parts of the layer record of the programs' calls for the tests:
// the dialogs and message boxes shown, the texts drawn and the MCI commands
// sent. The parts keep them (only while plat_faults::Recording says so, but
// for the dialogs and message boxes, which are few); the test hooks
// (platform/testhooks.h) hand them to the tests. Texts and paths are the
// programs' own: code page 932 bytes and Windows paths.
#pragma once

#include <string>

#include "platform/linux/win32/base.h"
#include "platform/linux/win32/mci.h"

namespace plat_records {

struct DialogRecord {
  bool save;
  HWND owner;
  DWORD structSize;
  DWORD flags;
  std::string filter;  // the filter pairs with their NULs kept, up to the double NUL
  DWORD filterIndex;
  std::string initialFile;  // lpstrFile as it was when the dialog opened
  DWORD maxFile;
  bool hasFileTitle;
  DWORD maxFileTitle;
  std::string defaultExtension;
};

struct MessageBoxRecord {
  HWND owner;
  std::string text;
  std::string caption;
  UINT type;
};

// A font as CreateFontA was asked for it (the stock font: the layer's own).
struct FontRecord {
  int height = 0, width = 0, escapement = 0, orientation = 0, weight = 0;
  bool italic = false, underline = false, strikeOut = false;
  DWORD charSet = 0, outPrecision = 0, clipPrecision = 0, quality = 0, pitchAndFamily = 0;
  std::string faceName;  // code page 932
};

struct TextRecord {
  HWND window;
  int x, y;
  std::string text;  // code page 932
  FontRecord font;   // the font selected for it
};

struct MciCommand {
  MCIDEVICEID device;
  UINT message;
  DWORD_PTR flags;
  std::string deviceType;   // MCI_OPEN
  std::string elementName;  // MCI_OPEN
  HWND callback;            // MCI_PLAY with MCI_NOTIFY
  DWORD from;               // MCI_PLAY with MCI_FROM
  MCIERROR result;
};

}  // namespace plat_records
