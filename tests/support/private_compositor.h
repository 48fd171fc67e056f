// A private Wayland compositor for one test: weston on a socket and in an
// XDG_RUNTIME_DIR of its own, with its protocol log, and pictures of its
// screen taken through its screenshooter.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/ppm_picture.h"

struct PrivateCompositor {
  pid_t server = -1;
  std::string runtimeDir;  // its XDG_RUNTIME_DIR, made for it and removed after
  std::string socket;      // the WAYLAND_DISPLAY its clients use
  std::string log;         // weston's log with the requests of every client
};

// Starts weston with `backendOptions` (e.g. "--backend=headless-backend.so",
// "--use-pixman") and `environment` (the X11 backend needs DISPLAY there),
// its log going to `logPath`, and waits up to `waitSeconds` for its socket.
// It takes screenshots for its clients (--debug) and never blanks. The
// server ends with the thread that started it at the latest. Empty on
// success, else what went wrong; StopCompositor cleans up either way.
std::string StartCompositor(const std::vector<std::string>& backendOptions,
                            const std::vector<std::string>& environment, const std::string& logPath,
                            int waitSeconds, PrivateCompositor* compositor);

// Ends the server and removes its runtime folder.
void StopCompositor(PrivateCompositor* compositor);

// The environment entries a client of the compositor needs.
std::vector<std::string> CompositorClientEnvironment(const PrivateCompositor& compositor);

// The whole screen as a Wayland client sees it (weston-screenshooter), its
// file made in `scratchDir`; not Valid when it could not be taken.
Picture CompositorScreenshot(const PrivateCompositor& compositor, const std::string& scratchDir);
