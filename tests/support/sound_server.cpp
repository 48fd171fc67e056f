#include "tests/support/sound_server.h"

#include <ftw.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/child_process.h"
#include "tests/support/scratch_files.h"

namespace {

// Every setting a session gives its sound clients, which a test's own must
// replace.
const std::vector<std::string> kSessionSettings = {
    "SONREL_AUDIO=", "PULSE_SERVER=", "PULSE_SINK=", "PULSE_SOURCE=", "PULSE_CLIENTCONFIG=",
    "PULSE_COOKIE=", "PULSE_RUNTIME_PATH=", "PULSE_STATE_PATH=", "XDG_RUNTIME_DIR=",
    "XDG_CONFIG_HOME=", "HOME=", "ALSA_CONFIG_PATH=", "PIPEWIRE_RUNTIME_DIR="};

// A private runtime folder, home and client configuration under `dir`.
std::vector<std::string> PrivateSession(const std::string& dir) {
  mkdir(dir.c_str(), 0700);
  std::string runtime = dir + "/runtime", home = dir + "/home";
  mkdir(runtime.c_str(), 0700);
  mkdir(home.c_str(), 0700);
  // No client starts a server of its own: a test that wants none gets none.
  WriteHostFile(dir + "/client.conf", "autospawn = no\n");
  std::vector<std::string> environment = EnvironmentWithout(kSessionSettings);
  environment.push_back("XDG_RUNTIME_DIR=" + runtime);
  environment.push_back("HOME=" + home);
  environment.push_back("PULSE_CLIENTCONFIG=" + dir + "/client.conf");
  return environment;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

bool Answers(const SoundServer& server) {
  pid_t pid = SpawnChild({"pactl", "info"}, SoundServerEnvironment(server), -1, true);
  return pid > 0 && WaitExit(pid, 10) == 0;
}

}  // namespace

bool SoundServerInstalled() { return OnPath("pulseaudio") && OnPath("parecord") && OnPath("pactl"); }

std::string StartSoundServer(const std::string& dir, bool withSink, int waitSeconds,
                             SoundServer* server) {
  server->dir = dir;
  server->log = dir + "/server.log";
  std::vector<std::string> environment = PrivateSession(dir);
  // A socket's path has room for 107 bytes; a test's scratch folder may be
  // deeper than that.
  if (server->runtime.empty()) {
    char runtime[] = "/tmp/sonrel-pulse-XXXXXX";
    if (!mkdtemp(runtime)) return "no runtime folder for the server";
    server->runtime = runtime;
  }
  server->socket = server->runtime + "/native";
  for (std::string& setting : environment)
    if (setting.compare(0, 16, "XDG_RUNTIME_DIR=") == 0) setting = "XDG_RUNTIME_DIR=" + server->runtime;
  unlink(server->socket.c_str());  // a socket left by a server that died
  std::string script;
  if (withSink) {
    // No rewinds: the monitor then records exactly what the sink played,
    // never a stretch taken back after it was recorded.
    script += "load-module module-null-sink sink_name=out rate=44100 norewinds=1\n";
  }
  script += "load-module module-native-protocol-unix auth-anonymous=1 socket=" + server->socket + "\n";
  if (withSink) script += "set-default-sink out\n";
  // As a desktop's server: a sink nothing plays to is suspended (after a
  // second here, five on a desktop), which a stream that rests allows.
  if (withSink) script += "load-module module-suspend-on-idle timeout=1\n";
  std::string scriptPath = dir + "/server.pa";
  WriteHostFile(scriptPath, script);
  server->server = SpawnLoggedChild({"pulseaudio", "-n", "-F", scriptPath, "--exit-idle-time=-1",
                                     "--daemonize=no", "--use-pid-file=no", "--system=no"},
                                    environment, server->log);
  if (server->server < 0) return "pulseaudio could not be started";
  for (int waited = 0; waited < waitSeconds * 10; waited++) {
    if (ExitWithin(server->server, 0) >= 0) {
      server->server = -1;
      return "pulseaudio ended at once:\n" + HostFileBytes(server->log);
    }
    if (access(server->socket.c_str(), F_OK) == 0 && Answers(*server)) return "";
    SleepMs(100);
  }
  return "pulseaudio did not answer:\n" + HostFileBytes(server->log);
}

void StopSoundServer(SoundServer* server) {
  if (server->server > 0) {
    kill(server->server, SIGTERM);
    if (ExitWithin(server->server, 10) < 0) {
      kill(server->server, SIGKILL);
      ExitWithin(server->server, 10);
    }
    server->server = -1;
  }
  if (!server->runtime.empty()) nftw(server->runtime.c_str(), RemoveEntry, 8, FTW_DEPTH | FTW_PHYS);
  server->runtime.clear();
}

void KillSoundServer(SoundServer* server) {
  if (server->server <= 0) return;
  kill(server->server, SIGKILL);
  ExitWithin(server->server, 10);
  server->server = -1;
}

std::vector<std::string> SoundServerEnvironment(const SoundServer& server) {
  std::vector<std::string> environment = PrivateSession(server.dir);
  environment.push_back("PULSE_SERVER=unix:" + server.socket);
  return environment;
}

std::vector<std::string> NoSoundServerEnvironment(const std::string& dir, const std::string& pulseServer) {
  std::vector<std::string> environment = PrivateSession(dir);
  if (!pulseServer.empty()) environment.push_back("PULSE_SERVER=" + pulseServer);
  WriteHostFile(dir + "/alsa.conf", "");
  environment.push_back("ALSA_CONFIG_PATH=" + dir + "/alsa.conf");
  return environment;
}

bool StartMonitorRecording(const SoundServer& server, const std::string& wavPath, int waitSeconds,
                           MonitorRecording* recording) {
  recording->path = wavPath;
  unlink(wavPath.c_str());
  // A short record latency: the file is complete a moment after the sound.
  recording->recorder = SpawnLoggedChild(
      {"parecord", "--device=out.monitor", "--latency-msec=20", "--file-format=wav", "--format=s16le",
       "--rate=44100", "--channels=2", wavPath},
      SoundServerEnvironment(server), wavPath + ".log");
  if (recording->recorder < 0) return false;
  for (int waited = 0; waited < waitSeconds * 50; waited++) {
    if (ExitWithin(recording->recorder, 0) >= 0) {
      recording->recorder = -1;
      return false;
    }
    // The header first, then sound: it records.
    if (HostFileBytes(wavPath).size() > 44 + 4 * 441) return true;
    SleepMs(20);
  }
  return false;
}

void StopMonitorRecording(MonitorRecording* recording) {
  if (recording->recorder <= 0) return;
  kill(recording->recorder, SIGINT);
  if (ExitWithin(recording->recorder, 10) < 0) {
    kill(recording->recorder, SIGKILL);
    ExitWithin(recording->recorder, 10);
  }
  recording->recorder = -1;
}
