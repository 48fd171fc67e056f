// Hooks into the Linux platform layer for tests only: the sonrel_testhooks
// library (platform/linux/testhooks), which only tests and benchmarks link.
// The programs never include this header. Paths and texts here are what the
// programs see: code page 932 bytes and Windows paths (Z:\...).
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/plat_records.h"
#include "platform/win32.h"

namespace testhooks {

// Forgets every queued answer, record, injected fault and log.
void ResetAll();

// ---------------------------------------------------------------- dialogs
// Headless, each file dialog takes the next queued answer (with none queued
// it is cancelled). Under a display with GTK the real dialog is shown
// unless an answer is queued.
void QueueDialogCancel();
void QueueDialogFile(const std::string& windowsPath);
// Several files in one directory, as a multi-select open dialog returns them.
void QueueDialogFiles(const std::string& windowsDirectory, const std::vector<std::string>& names);

// Runs inside the next dialog's or message box's modal loop, before it is
// answered; what it posts is dispatched before the dialog returns.
void SetModalInterlude(const std::function<void()>& interlude);

// Runs when the next file dialog has taken its answer, just before it
// returns (a file can vanish between the dialog and the program's open).
void SetDialogEpilogue(const std::function<void()>& epilogue);

using DialogRecord = plat_records::DialogRecord;
std::vector<DialogRecord> DialogsShown();
// The dialogs' part of ResetAll alone: queued answers, records and the
// epilogue go, and the next dialog reads the SONREL_DIALOG_ANSWERS script
// again; the windows stay.
void ResetDialogs();

// ---------------------------------------------------------------- message boxes
// Each message box returns the next queued answer, IDOK when none is queued.
void QueueMessageBoxAnswer(int answer);
using MessageBoxRecord = plat_records::MessageBoxRecord;
std::vector<MessageBoxRecord> MessageBoxesShown();

// ---------------------------------------------------------------- windows
struct ControlInfo {
  HWND window;
  std::string className;
  std::string text;
  int id;
  RECT rect;  // in the parent's client coordinates
  DWORD style;
  bool visible;
  std::vector<std::string> items;  // list boxes
  int caret;                       // list boxes: caret index, -1 for none
  int selected;                    // list boxes: selected index, -1 for none
  int topIndex;                    // list boxes: first visible item
};
std::vector<ControlInfo> ListControls(HWND parent);
HWND FindTopLevel(const std::string& className);
std::string WindowText(HWND window);
// A window's own record and its class's, as the program made them.
struct WindowRecord {
  std::string className;
  UINT classStyle;
  HCURSOR cursor;
  HICON icon;
  HBRUSH background;
  DWORD style;  // WS_VISIBLE as the window is now
  DWORD exStyle;
};
bool DescribeWindow(HWND window, WindowRecord* record);
RECT WindowRect(HWND window);  // screen coordinates of the window, frame included
RECT ClientRect(HWND window);  // screen coordinates of the client area
bool IsVisible(HWND window);

// A mouse click at a control, as a user would make it (a button reports its
// WM_COMMAND, a list box moves its selection).
void ClickControl(HWND control);
void ClickAt(HWND window, int clientX, int clientY);
void KeyDown(HWND window, int virtualKey);

// Dispatches queued messages on this thread until none is left, or until
// `maxMilliseconds` have passed while waiting for more (0: only what is queued).
void PumpMessages(int maxMilliseconds = 0);
// Pumps until `done()` holds or the time runs out; returns done().
bool PumpUntil(const std::function<bool()>& done, int maxMilliseconds);

// The colour of a client pixel of a top-level window as a COLORREF
// (0x00BBGGRR), CLR_INVALID outside.
COLORREF ReadPixel(HWND window, int x, int y);
bool SavePng(HWND window, const std::string& hostPath);

// A font as CreateFontA was asked for it, and a text with the font it was
// drawn in.
using FontRecord = plat_records::FontRecord;
using TextRecord = plat_records::TextRecord;
// Every TextOutA since ResetAll, in order (the first 4 096).
std::vector<TextRecord> TextsDrawn();

// ---------------------------------------------------------------- files
// The next writes to files opened by CreateFileA fail as on a full device once
// `bytes` more bytes have been written (negative: no limit).
void SetDiskSpace(long long bytes);
// On: file names of MAX_PATH (260) bytes or more are refused with
// ERROR_FILENAME_EXCED_RANGE, as the system's ...A file calls refuse them.
void SetWindowsPathLimit(bool on);
// Runs after every successful CreateFileA, on the opening thread, with the
// name as the program gave it, while the new handle is open (until set empty
// or ResetAll).
void SetOpenInterlude(const std::function<void(const std::string& windowsPath)>& interlude);

// ---------------------------------------------------------------- clock
// On: Sleep on this thread returns at once, moving the layer's clock (and
// GetTickCount) on by its time, with "Sleep(ms)" in the call log; `step`,
// when given, runs at each such Sleep. Off again with on false (or ResetAll).
// Other threads sleep as usual.
void SetTestClock(const std::function<void(DWORD milliseconds)>& step, bool on = true);
// The time the test clock has gained since the process started.
unsigned long long TestClockMilliseconds();

// ---------------------------------------------------------------- faults
// Makes the next `count` calls of a platform function fail with its failure
// result. The names are the fault points of platform/linux/plat_faults.h
// ("DirectSoundCreate", "CoCreateInstance:Loader", "SetEndOfFile", ...); any
// other name ends the test at once. A failure queued and never taken fails
// the test at its end (testhooks/fault_check.cpp).
void FailNext(const std::string& function, int count = 1);
// How often a platform function was called since ResetAll (the same names,
// the counted-only ones too: "Release:Performance", "CloseDown", "Stop",
// "PlaySegment", "FreePMsg", "CloseHandle:Event", ...).
int CallCount(const std::string& function);
// The failures queued and not taken (a ResetAll keeps them for this), as
// (name, how many); forgets them.
std::vector<std::pair<std::string, int>> TakeUntakenFaults();
// Every counted call, in order, as "Name" strings.
std::vector<std::string> CallLog();
// ResetAll starts the records that tests read (CallLog, MciCommands,
// LoaderImages); a program keeps none. KeepRecords(false) stops them again,
// for a test that measures a long run as a program lives it.
void KeepRecords(bool keep);

// ---------------------------------------------------------------- sound
// With a host path: each playback's start, every event the sequencer hands
// the synthesizer and each playback's end are appended to that file, one
// line each, flushed, in the Wine tests' recording format: "<microseconds>
// open|short|long|reset|close [hex bytes]", the time on the sound core's
// clock (frames rendered). Empty (or ResetAll): off.
void LogSentEvents(const std::string& hostPath);

// ---------------------------------------------------------------- MCI
using MciCommand = plat_records::MciCommand;
// The first 4 096 commands since ResetAll, so a long run stays flat.
std::vector<MciCommand> MciCommands();

// ---------------------------------------------------------------- DirectMusic
// Loader images handed to GetObject: the address of each image, in order
// (the first 4 096 since ResetAll).
std::vector<const uint8_t*> LoaderImages();
// Master volume last set on the performance, in hundredths of a decibel.
long PerformanceMasterVolume();
// Queues a notification on the live performance as if a segment had sent it
// (option: 0 start, 1 end, 2 almost end, 3 loop, 4 abort), and signals its
// notification handle.
void QueueNotification(DWORD option);

}  // namespace testhooks
