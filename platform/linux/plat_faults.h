// Fault injection and call counting, shared by the layer's parts
// (implemented in kernel/) and driven by the test hooks. Programs never
// trigger a fault: with no fault queued, ShouldFail only counts the call.
#pragma once

#include <string>
#include <vector>

namespace plat_faults {

// Counts a call of `function` and says whether it must fail this time
// (plat_faults::QueueFailures). Thread-safe.
bool ShouldFail(const char* function);

// Counts a call that cannot be made to fail (a Release, CloseDown, ...).
void Count(const char* function);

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
void SetRecording(bool on);
// Forgets the queued failures, the counts and the call log.
void Clear();
// Makes the next `count` calls of `function` fail (count <= 0: none more).
void QueueFailures(const std::string& function, int count);
int CallCount(const std::string& function);
std::vector<std::string> CallLog();

}  // namespace plat_faults

