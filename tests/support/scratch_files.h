// Scratch folders and host files for tests: each test gets a folder of its
// own under SONREL_TEST_DATA (or /tmp), so that tests run side by side never
// meet each other's files.
#pragma once

#include <string>
#include <vector>

// A new, empty folder named <prefix>-XXXXXX; the data folder and its parents
// are made first when missing. A failure is reported to the running test
// and gives "".
std::string MakeScratchDir(const char* prefix);

// A new, empty folder /tmp/<prefix>-XXXXXX, for tests whose Windows paths
// must stay short (a long name inside a 256-byte path buffer), whatever the
// data folder's own length; RemoveScratchTree removes it afterwards.
std::string MakeShortScratchDir(const char* prefix);
// Removes a folder and everything in it (files and folders, no links followed).
void RemoveScratchTree(const std::string& hostDir);

// Writes `bytes` to `hostPath`, replacing what was there; the whole write
// must succeed (fatal to the running test otherwise).
void WriteHostFile(const std::string& hostPath, const std::string& bytes);

// The file's bytes; false when it cannot be opened.
bool ReadHostFile(const std::string& hostPath, std::string* bytes);

// The file's bytes; empty when it cannot be opened (a file still being
// written by a child, or not yet made).
std::string HostFileBytes(const std::string& hostPath);

bool HostFileExists(const std::string& hostPath);

// Writes `folder`/`name` once the clock has passed the arrival of
// `folder`/`after`, so that it came into the folder later whatever the
// clock's resolution (fatal to the running test if the clock never moves).
void WriteHostFileAfter(const std::string& folder, const std::string& name, const std::string& after,
                        const std::string& bytes);

// The names in a folder, without "." and "..", sorted; empty when it cannot
// be read.
std::vector<std::string> DirectoryNames(const std::string& hostDir);

// The bytes of a list file: each path and its NUL, back to back.
std::string ListBytes(const std::vector<std::string>& paths);
