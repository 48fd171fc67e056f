// Child programs for end-to-end tests: started with an environment of the
// test's choosing, waited for with a bound, never left running.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

void SleepMs(int ms);

// Whether `program` is found on PATH.
bool OnPath(const char* program);

// Our environment without the entries whose names start with one of
// `prefixes` (each given with its "=", e.g. "DISPLAY=").
std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& prefixes);

// Starts arguments[0] (searched on PATH) with exactly `environment`.
// `closeInChild` >= 0 is a descriptor the child must not keep; a quiet
// child's standard output goes to /dev/null. The pid, or -1.
pid_t SpawnChild(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                 int closeInChild, bool quiet);

// Starts arguments[0] (searched on PATH) with exactly `environment`, its
// output and errors appended to `logPath`, no other descriptor of ours kept.
// `endsWithTest`: the child is ended when the test process ends, however it
// ends (a server a timed-out test leaves behind would outlive CI's run).
// The pid, or -1.
pid_t SpawnLoggedChild(const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment, const std::string& logPath,
                       bool endsWithTest = false);

// The child's exit code, or -1 when it did not end within `seconds` (it is
// then killed) or ended by a signal.
int WaitExit(pid_t pid, int seconds);

// The child's exit code (128 + the signal when a signal ended it), or -1
// when it is still running after `seconds`; it is left running then.
int ExitWithin(pid_t pid, double seconds);
