// A private PulseAudio server for one test: a null sink whose monitor is
// recorded with parecord, the native protocol on a socket in a runtime
// folder of its own, no system daemon and no sound card. Clients reach it
// through Environment().
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct SoundServer {
  pid_t server = -1;
  std::string dir;      // its home, configuration and log
  std::string runtime;  // its runtime folder under /tmp: a socket's path is short
  std::string socket;   // the native protocol's socket there
  std::string log;      // what the server said
};

// Whether pulseaudio and parecord are installed.
bool SoundServerInstalled();

// Starts `pulseaudio -n -F <its own script>` as a child in `dir` (made when
// missing; used again by a server started after the first one died), and
// waits up to `waitSeconds` for it to answer. `withSink` false: a server
// with no sink at all, which refuses every playback stream. Empty on
// success, else what went wrong; a server that was started is in
// server->server either way, for StopSoundServer.
//
// Running as root: the server says it is not meant for root (unless it is
// the system instance) but runs; it then takes real-time scheduling for its
// own threads, as a desktop's server does through its real-time service.
std::string StartSoundServer(const std::string& dir, bool withSink, int waitSeconds,
                             SoundServer* server);

// Ends the server as a session ends it (SIGTERM, then SIGKILL after a
// bound), and removes its runtime folder.
void StopSoundServer(SoundServer* server);

// Kills the server outright, as a crash does; its runtime folder stays,
// for a server started again in its place.
void KillSoundServer(SoundServer* server);

// Our environment without any sound or session setting of its own, with the
// server's: XDG_RUNTIME_DIR, HOME, PULSE_SERVER, and a client configuration
// that never starts a server by itself. SONREL_AUDIO is left out, so that a
// player takes its default, the system's audio.
std::vector<std::string> SoundServerEnvironment(const SoundServer& server);
// The same settings for a client that finds no server: PULSE_SERVER set to
// `pulseServer` ("" leaves it unset), runtime folder and home under `dir`,
// and an ALSA configuration without any device, so that nothing else plays.
std::vector<std::string> NoSoundServerEnvironment(const std::string& dir, const std::string& pulseServer);

struct MonitorRecording {
  pid_t recorder = -1;
  std::string path;  // 16-bit stereo WAV at 44100 frames a second
};

// Starts parecord on the null sink's monitor into `wavPath`, waiting up to
// `waitSeconds` until it records. False when it did not start.
bool StartMonitorRecording(const SoundServer& server, const std::string& wavPath, int waitSeconds,
                           MonitorRecording* recording);

// Ends the recording (its file is complete then); a recorder that ended
// already, because its server went away, is only waited for.
void StopMonitorRecording(MonitorRecording* recording);
