/*
 * Runs weston as a child in a temporary runtime folder and takes pictures of its screen with
 * command-line tools. StartCompositor fills in the PrivateCompositor as it goes, so StopCompositor
 * can undo a start that failed halfway; the other functions read the folder and socket name from
 * it. A screenshot passes from weston-screenshooter's file through ImageMagick's convert to
 * ReadPpm, and an empty Picture stands for a failure at any step.
 */
#include "tests/support/private_compositor.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "tests/support/child_process.h"
#include "tests/support/scratch_files.h"

namespace {

// A child that ends with the test, its output in a log of its own.
pid_t SpawnServer(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                  const std::string& logPath) {
  return SpawnLoggedChild(arguments, environment, logPath, true);
}

// Goes one level deep: unlink takes no folders, and rmdir removes only an empty one.
void RemoveFolder(const std::string& folder) {
  for (const std::string& name : DirectoryNames(folder)) unlink((folder + "/" + name).c_str());
  rmdir(folder.c_str());
}

}  // namespace

std::string StartCompositor(const std::vector<std::string>& backendOptions,
                            const std::vector<std::string>& environment, const std::string& logPath,
                            int waitSeconds, PrivateCompositor* compositor) {
  // Under /tmp, not the test's data folder: a socket's path has to be short.
  char folder[] = "/tmp/sonrel-wayland-XXXXXX";
  if (!mkdtemp(folder)) return "no runtime folder for weston";
  chmod(folder, 0700);
  compositor->runtimeDir = folder;
  compositor->socket = "wayland-sonrel";
  compositor->log = logPath;
  std::vector<std::string> arguments = {"weston"};
  for (const std::string& option : backendOptions) arguments.push_back(option);
  arguments.push_back("--socket=" + compositor->socket);
  arguments.push_back("--idle-time=0");
  // The screenshooter and the protocol log are debugging interfaces.
  arguments.push_back("--debug");
  arguments.push_back("--no-config");
  arguments.push_back("--logger-scopes=log,proto");
  std::vector<std::string> env;
  // Inherited values are dropped, not just added to: with two entries of one name a lookup may
  // find the old one, and a WAYLAND_DISPLAY left in would name another compositor.
  for (const std::string& entry : environment)
    if (entry.rfind("XDG_RUNTIME_DIR=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0) env.push_back(entry);
  env.push_back("XDG_RUNTIME_DIR=" + compositor->runtimeDir);
  compositor->server = SpawnServer(arguments, env, logPath);
  if (compositor->server <= 0) {
    compositor->server = -1;
    return "weston could not be started";
  }
  std::string socketPath = compositor->runtimeDir + "/" + compositor->socket;
  // Twenty rounds of 50 ms make a second, so a wait of 5 seconds is 100 rounds, plus the time the
  // checks take.
  for (int waited = 0; waited < waitSeconds * 20; waited++) {
    if (HostFileExists(socketPath) && HostFileExists(socketPath + ".lock")) return "";
    if (ExitWithin(compositor->server, 0) >= 0) {
      // The process has ended, so its pid is forgotten lest StopCompositor signal a number that
      // may have passed to another process.
      compositor->server = -1;
      return "weston ended at once:\n" + HostFileBytes(logPath);
    }
    SleepMs(50);
  }
  return "weston made no socket:\n" + HostFileBytes(logPath);
}

// The server goes first, as its socket lies in the folder. Both fields are cleared, so a second
// call does nothing.
void StopCompositor(PrivateCompositor* compositor) {
  if (compositor->server > 0) {
    kill(compositor->server, SIGTERM);
    WaitExit(compositor->server, 10);
    compositor->server = -1;
  }
  if (!compositor->runtimeDir.empty()) RemoveFolder(compositor->runtimeDir);
  compositor->runtimeDir.clear();
}

std::vector<std::string> CompositorClientEnvironment(const PrivateCompositor& compositor) {
  return {"XDG_RUNTIME_DIR=" + compositor.runtimeDir, "WAYLAND_DISPLAY=" + compositor.socket};
}

Picture CompositorScreenshot(const PrivateCompositor& compositor, const std::string& scratchDir) {
  // The screenshooter names its file by the time; a folder of its own for
  // each shot tells which file is this one.
  std::string folder = scratchDir + "/shot-XXXXXX";
  // mkdtemp writes the name it chose over the X's, so it needs a writable copy ending in a zero.
  std::vector<char> name(folder.begin(), folder.end());
  name.push_back(0);
  if (!mkdtemp(name.data())) return Picture();
  folder = name.data();
  std::string command = "cd '" + folder + "' && XDG_RUNTIME_DIR='" + compositor.runtimeDir +
                        "' WAYLAND_DISPLAY='" + compositor.socket +
                        "' timeout 20 weston-screenshooter >/dev/null 2>&1";
  Picture picture;
  if (system(command.c_str()) == 0) {
    std::vector<std::string> files = DirectoryNames(folder);
    // Listed before convert adds screen.ppm to the folder, so a single file can only be the
    // screenshot.
    if (files.size() == 1) {
      std::string png = folder + "/" + files[0];
      std::string ppm = folder + "/screen.ppm";
      std::string convert = "convert '" + png + "' -depth 8 'ppm:" + ppm + "' 2>/dev/null";
      if (system(convert.c_str()) == 0) picture = ReadPpm(ppm);
    }
  }
  RemoveFolder(folder);
  return picture;
}
