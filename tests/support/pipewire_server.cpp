/*
 * Runs a private PipeWire sound system whose null sink can be recorded. StartPipeWire makes a
 * folder, writes the settings, then starts the bus, pipewire, the session manager and the pulse
 * server, storing each pid in PipeWireServer. A failed start returns its reason and leaves what
 * already runs, so the caller must still call StopPipeWire, which also deletes the logs. Recording
 * needs a started server and ends through StopPipeWireRecording.
 */
#include "tests/support/pipewire_server.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/child_process.h"
#include "tests/support/scratch_files.h"

namespace {

// A child that ends with the test, its output in a log of its own.
pid_t SpawnServer(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                  const std::string& logPath) {
  return SpawnLoggedChild(arguments, environment, logPath, true);
}

const char kSink[] = "sonrel_null";

bool WaitForPath(const std::string& path, int waitSeconds) {
  // Fifty polls of 20 ms make a second, so 30 seconds allow 1500 polls.
  for (int waited = 0; waited < waitSeconds * 50; waited++) {
    if (HostFileExists(path)) return true;
    SleepMs(20);
  }
  return false;
}

// Runs pactl against the server: whether it succeeded, and what it printed.
bool Pactl(const PipeWireServer& server, const std::vector<std::string>& arguments, std::string* output) {
  std::string log = server.runtimeDir + "/pactl.out";
  // The log is opened for appending, so the last command's output must go first or it would be
  // read as this one's.
  unlink(log.c_str());
  std::vector<std::string> command = {"pactl"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  pid_t pid = SpawnServer(command, server.environment, log);
  // A non-zero exit, an end by signal and a run past 20 seconds all count as failure.
  bool ok = pid > 0 && WaitExit(pid, 20) == 0;
  *output = HostFileBytes(log);
  return ok;
}

void Stop(pid_t* pid) {
  if (*pid <= 0) return;
  kill(*pid, SIGTERM);
  // A negative result means the child still runs; otherwise ExitWithin has already reaped it.
  if (ExitWithin(*pid, 5) < 0) {
    kill(*pid, SIGKILL);
    waitpid(*pid, NULL, 0);
  }
  *pid = -1;
}

}  // namespace

std::vector<std::string> MissingPipeWirePackages() {
  const char* const needed[][2] = {{"pipewire", "pipewire"},         {"pipewire-pulse", "pipewire-pulse"},
                                   {"wireplumber", "wireplumber"},   {"dbus-daemon", "dbus"},
                                   {"pactl", "pulseaudio-utils"},    {"parecord", "pulseaudio-utils"}};
  std::vector<std::string> missing;
  // Comparing with the last entry is enough because programs of one package stand next to each
  // other: with pactl and parecord both missing, pulseaudio-utils is listed once.
  for (const auto& program : needed)
    if (!OnPath(program[0]) && (missing.empty() || missing.back() != program[1])) missing.push_back(program[1]);
  return missing;
}

std::string StartPipeWire(int waitSeconds, PipeWireServer* server) {
  // Under /tmp: socket paths must stay short.
  char pattern[] = "/tmp/sonrel-pipewire-XXXXXX";
  if (!mkdtemp(pattern)) return "no runtime folder";
  std::string root = pattern;
  // Set before any step that can fail, since StopPipeWire finds the folder to delete through it.
  server->runtimeDir = root + "/run";
  server->sink = kSink;
  server->pulseServer = "unix:" + server->runtimeDir + "/pulse/native";
  std::string home = root + "/home";
  std::string config = home + "/.config";
  // mkdir makes one level at a time, so each parent stands before its children.
  for (const std::string& dir : {server->runtimeDir, home, config, config + "/wireplumber",
                                 config + "/wireplumber/main.lua.d", config + "/wireplumber/bluetooth.lua.d"})
    mkdir(dir.c_str(), 0700);
  // The session manager leaves the machine's cards, cameras and Bluetooth
  // alone: the null sink is the only device. (Read after the packaged
  // settings of the same kind, before they are acted on.)
  WriteHostFile(config + "/wireplumber/main.lua.d/51-sonrel-no-devices.lua",
                "alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\n"
                "libcamera_monitor.enabled = false\n");
  WriteHostFile(config + "/wireplumber/bluetooth.lua.d/51-sonrel-no-devices.lua",
                "bluez_monitor.enabled = false\n");

  std::string bus = "unix:path=" + server->runtimeDir + "/bus";
  // The old values are removed before the new ones are appended, so no name appears twice. Names
  // that are only removed, such as PULSE_COOKIE, stay unset.
  server->environment = EnvironmentWithout(
      {"XDG_RUNTIME_DIR=", "HOME=", "XDG_CONFIG_HOME=", "XDG_STATE_HOME=", "XDG_DATA_HOME=",
       "DBUS_SESSION_BUS_ADDRESS=", "PULSE_SERVER=", "PULSE_RUNTIME_PATH=", "PULSE_COOKIE=",
       "PIPEWIRE_REMOTE=", "PIPEWIRE_RUNTIME_DIR=", "DISPLAY=", "WAYLAND_DISPLAY="});
  for (const std::string& entry :
       {"XDG_RUNTIME_DIR=" + server->runtimeDir, "HOME=" + home, "XDG_CONFIG_HOME=" + config,
        "XDG_STATE_HOME=" + home + "/.state", "DBUS_SESSION_BUS_ADDRESS=" + bus,
        "PULSE_SERVER=" + server->pulseServer})
    server->environment.push_back(entry);

  // A bus of its own: the session manager needs one, and none of the
  // machine's is used.
  server->bus = SpawnServer({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus},
                       server->environment, root + "/dbus.log");
  if (server->bus <= 0 || !WaitForPath(server->runtimeDir + "/bus", waitSeconds))
    return "dbus-daemon did not start (" + root + "/dbus.log)";
  // Started only once the bus socket exists; the two servers after it wait in turn for pipewire's
  // own socket.
  server->pipewire = SpawnServer({"pipewire"}, server->environment, root + "/pipewire.log");
  if (server->pipewire <= 0 || !WaitForPath(server->runtimeDir + "/pipewire-0", waitSeconds))
    return "pipewire did not start (" + root + "/pipewire.log)";
  server->sessionManager = SpawnServer({"wireplumber"}, server->environment, root + "/wireplumber.log");
  server->pulse = SpawnServer({"pipewire-pulse"}, server->environment, root + "/pipewire-pulse.log");
  if (server->sessionManager <= 0 || server->pulse <= 0 ||
      !WaitForPath(server->runtimeDir + "/pulse/native", waitSeconds))
    return "pipewire-pulse did not start (" + root + "/pipewire-pulse.log)";

  std::string output;
  if (!Pactl(*server, {"load-module", "module-null-sink", std::string("sink_name=") + kSink}, &output))
    return "the null sink could not be made: " + output;
  // The default sink lives in the session manager's settings: it takes
  // once wireplumber is up.
  for (int waited = 0; waited < waitSeconds * 10; waited++) {
    // Setting may succeed without taking effect, so the name is read back and must open the
    // output.
    if (Pactl(*server, {"set-default-sink", kSink}, &output) && Pactl(*server, {"get-default-sink"}, &output) &&
        output.find(kSink) == 0)
      return "";
    // A limit of 0 still polls once, which tells at once whether wireplumber is gone.
    if (ExitWithin(server->sessionManager, 0) >= 0) return "wireplumber ended (" + root + "/wireplumber.log)";
    SleepMs(100);
  }
  return "the null sink never became the default sink: " + output;
}

void StopPipeWire(PipeWireServer* server) {
  // The reverse of the starting order, so each server goes before the one it connects to.
  Stop(&server->pulse);
  Stop(&server->sessionManager);
  Stop(&server->pipewire);
  Stop(&server->bus);
  if (!server->runtimeDir.empty()) {
    std::error_code ignored;
    // runtimeDir is the "run" folder, so its parent is the whole scratch folder with home and
    // logs. The error code keeps a failed removal from throwing.
    std::filesystem::remove_all(std::filesystem::path(server->runtimeDir).parent_path(), ignored);
    // With the path cleared and the pids at -1, a second call does nothing.
    server->runtimeDir.clear();
  }
}

pid_t RecordPipeWireMonitor(const PipeWireServer& server, const std::string& wavPath) {
  // The sink's monitor source carries what is played into it, so "sonrel_null" is recorded as
  // "sonrel_null.monitor".
  pid_t pid = SpawnServer({"parecord", "--device=" + server.sink + ".monitor", "--file-format=wav", "--format=s16le",
                      "--rate=44100", "--channels=2", "--latency-msec=20", wavPath},
                     server.environment, server.runtimeDir + "/../parecord.log");
  return pid;
}

bool StopPipeWireRecording(pid_t recorder) {
  if (recorder <= 0) return false;
  // SIGINT lets parecord close its file properly, which SIGKILL would not.
  kill(recorder, SIGINT);
  // Any end within 10 seconds counts, even one by the signal itself, reported as 128 + 2 = 130.
  if (ExitWithin(recorder, 10) >= 0) return true;
  kill(recorder, SIGKILL);
  waitpid(recorder, NULL, 0);
  return false;
}
