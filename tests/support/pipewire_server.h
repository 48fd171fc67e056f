// A private PipeWire for one test, as Debian's desktops run it: pipewire,
// its session manager wireplumber and its PulseAudio service pipewire-pulse,
// on a session bus of their own, in a runtime folder of their own, with a
// null sink as the default sink and no device of the machine's. Its clients
// reach it through PULSE_SERVER; the null sink's monitor records what they
// play. Every process ends with the test at the latest.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct PipeWireServer {
  std::string runtimeDir;   // XDG_RUNTIME_DIR of its own, under /tmp
  std::string pulseServer;  // "unix:<runtimeDir>/pulse/native"
  std::string sink;         // the null sink; its monitor is sink + ".monitor"
  // Our environment with the server's runtime folder, bus, home and
  // PULSE_SERVER in place of ours: what its clients are started with.
  std::vector<std::string> environment;
  pid_t bus = -1, pipewire = -1, sessionManager = -1, pulse = -1;
};

// The programs it needs that are not installed, by Debian package
// ("pipewire-pulse", ...); empty when all are.
std::vector<std::string> MissingPipeWirePackages();

// Starts the server, its null sink made the default, waiting up to
// `waitSeconds`. Empty on success, else what went wrong (the logs are in the
// runtime folder); what was started is in `server` either way, for
// StopPipeWire.
std::string StartPipeWire(int waitSeconds, PipeWireServer* server);

// Ends every process of the server and removes its folder.
void StopPipeWire(PipeWireServer* server);

// Records the null sink's monitor into a 16-bit stereo WAV file of 44100
// frames a second (parecord). The recorder's pid, or -1.
pid_t RecordPipeWireMonitor(const PipeWireServer& server, const std::string& wavPath);
// Stops a recorder so that it finishes its file; whether it did.
bool StopPipeWireRecording(pid_t recorder);
