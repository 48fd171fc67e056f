// Fault injection and call counting for the layer's test hooks, shared by
// its parts (implemented in kernel/). Programs never trigger a fault: with no
// fault queued, ShouldFail only counts the call.
#pragma once

namespace plat_faults {

// Counts a call of `function` and says whether it must fail this time
// (testhooks::FailNext). Thread-safe.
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

}  // namespace plat_faults

// Each part that keeps test state resets it here; testhooks::ResetAll (in
// kernel/) calls those that are linked in.
extern "C" {
void PlatResetKernel() __attribute__((weak));
void PlatResetUser() __attribute__((weak));
void PlatResetComdlg() __attribute__((weak));
void PlatResetSound() __attribute__((weak));
void PlatResetMedia() __attribute__((weak));
}
