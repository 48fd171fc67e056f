// Fault injection and call counting, shared by the layer's parts
// (implemented in kernel/) and driven by the test hooks. Programs never
// trigger a fault: unless the test hooks are linked in, ShouldFail is one
// atomic load and never fails.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Every fault point and counted call, declared once: the parts name them by
// Fault, the test hooks by the text, and nothing else is a fault name.
#define SONREL_FAULT_POINTS(X)                                   \
  X(DirectSoundCreate, "DirectSoundCreate")                      \
  X(SetCooperativeLevel, "SetCooperativeLevel")                  \
  X(CoInitialize, "CoInitialize")                                \
  X(CoCreatePerformance, "CoCreateInstance:Performance")         \
  X(CoCreateLoader, "CoCreateInstance:Loader")                   \
  X(Init, "Init")                                                \
  X(AddPort, "AddPort")                                          \
  X(AddNotificationType, "AddNotificationType")                  \
  X(CreateEventA, "CreateEventA")                                \
  X(SetNotificationHandle, "SetNotificationHandle")              \
  X(BeginThread, "_beginthread")                                 \
  X(GlobalAlloc, "GlobalAlloc")                                  \
  X(GetObject, "GetObject")                                      \
  X(SetParamStandardMidiFile, "SetParam:StandardMIDIFile")       \
  X(SetParamDownload, "SetParam:Download")                       \
  X(GetLength, "GetLength")                                      \
  X(SetGlobalParam, "SetGlobalParam")                            \
  X(MciOpen, "mciSendCommand:Open")                              \
  X(SetEndOfFile, "SetEndOfFile")                                \
  /* counted only: these calls cannot fail */                    \
  X(ReleasePerformance, "Release:Performance")                   \
  X(ReleaseLoader, "Release:Loader")                             \
  X(ReleaseDirectSound, "Release:DirectSound")                   \
  X(ReleaseSegment, "Release:Segment")                           \
  X(ReleaseSegmentState, "Release:SegmentState")                 \
  X(CloseDown, "CloseDown")                                      \
  X(CoUninitialize, "CoUninitialize")                            \
  X(Stop, "Stop")                                                \
  X(PlaySegment, "PlaySegment")                                  \
  X(FreePMsg, "FreePMsg")                                        \
  X(GetNotificationPMsg, "GetNotificationPMsg")                  \
  X(CloseEvent, "CloseHandle:Event")

namespace plat_faults {

enum class Fault : int {
#define SONREL_FAULT_ENUM(id, name) id,
  SONREL_FAULT_POINTS(SONREL_FAULT_ENUM)
#undef SONREL_FAULT_ENUM
  kCount
};

// Counts a call of `fault` and says whether it must fail this time
// (plat_faults::QueueFailures). Thread-safe; without the test hooks one
// atomic load.
bool ShouldFail(Fault fault);

// Counts a call that cannot be made to fail (a Release, CloseDown, ...).
void Count(Fault fault);

// Whether the parts keep the records that tests read (call log, MCI
// commands, loader images): only after a test's testhooks::ResetAll, never
// in a program, whose records would only grow.
bool Recording();

// Puts what a call was asked for into the call log, uncounted, as
// "Name(argument)": the tests read the exact values the programs pass.
void Note(const char* function, const char* argument);

// ---------------------------------------------------------------- for the test hooks
// What the test hooks (platform/linux/testhooks) drive the registry with;
// the parts only count and ask.
// Turns counting and queued failures on for the rest of the process (the
// test hooks' library does it as it starts).
void Hook();
void SetRecording(bool on);
// Forgets the queued failures (keeping those not taken for
// TakeUntakenFailures), the counts and the call log.
void Clear();
// The fault of that text, false for a name that is no fault point.
bool FindFault(const std::string& name, Fault* fault);
const char* FaultName(Fault fault);
// Makes the next `count` calls of `fault` fail (count <= 0: none more).
void QueueFailures(Fault fault, int count);
int CallCount(Fault fault);
// The failures queued and not taken, whether still queued or forgotten by
// Clear, as (name, how many); forgets them.
std::vector<std::pair<std::string, int>> TakeUntakenFailures();
std::vector<std::string> CallLog();

}  // namespace plat_faults
