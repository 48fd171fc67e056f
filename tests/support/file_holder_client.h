// Another process that holds a file open through the layer, for the faults
// and tests of exclusive opens between processes (sonrel_file_holder).
#pragma once

#include <functional>
#include <string>

// Opens `windowsPath` for reading with share mode 0 (or `share`) in the
// other process and keeps it open until Release (or the object's end).
class FileHolder {
 public:
  FileHolder() = default;
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;
  ~FileHolder() { Release(); }
  // True once the other process says it holds the file.
  bool Hold(const std::string& windowsPath, unsigned share = 0);
  // Ends the other process and waits for it.
  void Release();

 private:
  int pid_ = -1;
  int toChild_ = -1;
};

// What another process met while `command` ran: how often the command
// opened `windowsPath`, and whether the other process, asking to share
// everything, could open the file at the moment the command had it open.
struct SharedOpenDuring {
  int opens = 0;
  bool otherGotIn = true;
};
SharedOpenDuring TrySharedOpenDuring(const std::string& windowsPath,
                                     const std::function<void()>& command);
