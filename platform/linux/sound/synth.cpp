// The synthesizer: FluidSynth with the system's General MIDI soundfont.
#include <glib.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/sound/song.h"
#include "platform/linux/sound/synth.h"

namespace plat_sound {
namespace {

fluid_settings_t* g_settings = nullptr;
fluid_synth_t* g_synth = nullptr;
int g_soundfontId = -1;

// Pinned presets keep their samples in memory. Pinning runs on the callers'
// threads, so the synth's life is guarded here; the sets are what the
// playing song, the song loaded last and the channels' defaults use.
std::mutex g_pinLock;
std::vector<uint16_t> g_pinned;
std::vector<uint16_t> g_forPlaying;
std::vector<uint16_t> g_forPreloaded;
const uint16_t kDefaultPresets[] = {0, 128 << 7};  // piano, the standard drum kit
std::atomic<bool> g_quietErrors{false};

// FluidSynth's warnings are noise for a player (missing presets on unused
// banks, ...); its errors are worth seeing unless we report them ourselves.
void LogToStderr(int level, const char* message, void*) {
  if (level > FLUID_ERR) return;
  if (g_quietErrors.load()) return;
  fprintf(stderr, "sonrel: fluidsynth: %s\n", message);
}

// libinstpatch, which FluidSynth asks about a file that is no SF2, logs
// assertion failures (without a domain of its own) for a file that is no DLS
// either: noise beside our own message about the soundfont. Anything else
// logged without a domain goes on as before.
void QuietInstPatch(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data) {
  if (message && strncmp(message, "ipatch_", 7) == 0) return;
  g_log_default_handler(domain, level, message, data);
}

void RouteLogs() {
  for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
    fluid_set_log_function(level, LogToStderr, nullptr);
  static std::once_flag glibRouted;
  std::call_once(glibRouted, [] {
    g_log_set_handler(nullptr, GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
                      QuietInstPatch, nullptr);
  });
}

// A soundfont is a regular file: FluidSynth's own open of a FIFO would wait
// for its writer for ever.
bool Readable(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         access(path.c_str(), R_OK) == 0;
}

// SONREL_SOUNDFONT when set, else the system's General MIDI soundfonts.
std::string FindSoundfont(std::string* tried) {
  const char* chosen = getenv("SONREL_SOUNDFONT");
  const char* const defaults[] = {"/usr/share/sounds/sf2/default-GM.sf2",
                                  "/usr/share/sounds/sf2/TimGM6mb.sf2"};
  if (chosen && *chosen) {
    *tried = chosen;
    return Readable(chosen) ? std::string(chosen) : std::string();
  }
  for (const char* path : defaults) {
    if (!tried->empty()) *tried += ", ";
    *tried += path;
    if (Readable(path)) return path;
  }
  return std::string();
}

bool Contains(const std::vector<uint16_t>& set, uint16_t preset) {
  return std::find(set.begin(), set.end(), preset) != set.end();
}

bool Exists(fluid_sfont_t* sfont, uint16_t preset) {
  return sfont && fluid_sfont_get_preset(sfont, preset >> 7, preset & 0x7F) != nullptr;
}

// The preset a program change ends up with: the synth falls back to bank 0
// (then piano) for a melodic preset the soundfont lacks, to the standard
// kit for drums.
uint16_t Resolve(fluid_sfont_t* sfont, uint16_t preset) {
  if (Exists(sfont, preset)) return preset;
  if ((preset >> 7) == 128) return 128 << 7;
  if (Exists(sfont, preset & 0x7F)) return preset & 0x7F;
  return 0;
}

}  // namespace

void SynthPinPresets(const std::vector<uint16_t>& presets, bool forPlaying) {
  std::lock_guard<std::mutex> lock(g_pinLock);
  if (!g_synth) return;
  fluid_sfont_t* sfont = fluid_synth_get_sfont_by_id(g_synth, g_soundfontId);
  std::vector<uint16_t>& keep = forPlaying ? g_forPlaying : g_forPreloaded;
  keep.clear();
  for (uint16_t preset : presets) keep.push_back(Resolve(sfont, preset));
  for (uint16_t preset : kDefaultPresets) keep.push_back(preset);
  for (uint16_t preset : keep) {
    if (Contains(g_pinned, preset) || !Exists(sfont, preset)) continue;
    if (fluid_synth_pin_preset(g_synth, g_soundfontId, preset >> 7, preset & 0x7F) == FLUID_OK)
      g_pinned.push_back(preset);
  }
  for (size_t i = 0; i < g_pinned.size();) {
    uint16_t preset = g_pinned[i];
    if (Contains(g_forPlaying, preset) || Contains(g_forPreloaded, preset)) {
      i++;
      continue;
    }
    fluid_synth_unpin_preset(g_synth, g_soundfontId, preset >> 7, preset & 0x7F);
    g_pinned.erase(g_pinned.begin() + long(i));
  }
}

namespace {

std::string g_loadedSoundfont;  // the soundfont g_synth holds

// Settings, synth and soundfont; null when one of them cannot be made (with
// a message unless `quiet`).
fluid_synth_t* CreateWith(const std::string& soundfont, bool quiet) {
  RouteLogs();
  if (quiet) g_quietErrors.store(true);
  g_settings = new_fluid_settings();
  fluid_synth_t* synth = nullptr;
  int soundfontId = FLUID_FAILED;
  if (g_settings) {
    // Samples load when a preset is first used: start-up stays quick and
    // small with a large soundfont.
    fluid_settings_setint(g_settings, "synth.dynamic-sample-loading", 1);
    fluid_settings_setnum(g_settings, "synth.sample-rate", kSampleRate);
    // FluidSynth's ALSA driver, when there is no PulseAudio: small buffers, so
    // that a song starts within a few milliseconds of Play.
    fluid_settings_setint(g_settings, "audio.period-size", 256);
    fluid_settings_setint(g_settings, "audio.periods", 2);
    synth = new_fluid_synth(g_settings);
    if (!synth && !quiet) fprintf(stderr, "sonrel: cannot create the synthesizer\n");
  }
  // Presets are selected later (SeqWarmUp or SynthWarm), off the caller's time.
  if (synth) soundfontId = fluid_synth_sfload(synth, soundfont.c_str(), 0);
  if (synth && soundfontId == FLUID_FAILED && !quiet)
    fprintf(stderr, "sonrel: cannot load the soundfont %s; install fluid-soundfont-gm or set "
                    "SONREL_SOUNDFONT\n", soundfont.c_str());
  if (quiet) g_quietErrors.store(false);
  if (!synth || soundfontId == FLUID_FAILED) {
    if (synth) delete_fluid_synth(synth);
    SynthDestroy();
    return nullptr;
  }
  // Under the pinning lock: a pin may look at the synth from another thread.
  std::lock_guard<std::mutex> lock(g_pinLock);
  g_synth = synth;
  g_soundfontId = soundfontId;
  g_loadedSoundfont = soundfont;
  return g_synth;
}

}  // namespace

std::string SynthFindSoundfont() {
  std::string tried;
  return FindSoundfont(&tried);
}

fluid_synth_t* SynthCreate() {
  std::string tried;
  std::string soundfont = FindSoundfont(&tried);
  if (g_synth) {
    // Made ahead (SynthWarm) for the soundfont that is still the one chosen.
    if (soundfont == g_loadedSoundfont) return g_synth;
    SynthDestroy();
  }
  if (soundfont.empty()) {
    fprintf(stderr,
            "sonrel: no soundfont found (tried %s); install fluid-soundfont-gm or set "
            "SONREL_SOUNDFONT\n",
            tried.c_str());
    return nullptr;
  }
  return CreateWith(soundfont, false);
}

void SynthWarm(const std::string& soundfont) {
  if (g_synth || soundfont.empty()) return;
  // Only a file that looks like a soundfont: a loader's complaint about
  // anything else belongs to the open, which reports it as before.
  RouteLogs();
  g_quietErrors.store(true);
  bool looksRight = fluid_is_soundfont(soundfont.c_str()) != 0;
  g_quietErrors.store(false);
  if (!looksRight) return;
  fluid_synth_t* synth = CreateWith(soundfont, true);
  if (!synth) return;
  // The channels' default presets: their samples are read now.
  fluid_synth_program_reset(synth);
  SynthPinPresets(std::vector<uint16_t>(), false);
}

fluid_settings_t* SynthSettings() { return g_settings; }
fluid_synth_t* SynthInstance() { return g_synth; }

void SynthDestroy() {
  std::lock_guard<std::mutex> lock(g_pinLock);
  if (g_synth) delete_fluid_synth(g_synth);
  g_synth = nullptr;
  g_soundfontId = -1;
  g_loadedSoundfont.clear();
  g_pinned.clear();
  g_forPlaying.clear();
  g_forPreloaded.clear();
  if (g_settings) delete_fluid_settings(g_settings);
  g_settings = nullptr;
}

void SynthQuietErrors(bool quiet) { g_quietErrors.store(quiet); }

float GainForDb(double db) {
  double gain = 0.2 * pow(10.0, db / 20.0);
  if (!(gain >= 0)) gain = 0.2;  // NaN
  if (gain > 10.0) gain = 10.0;  // FluidSynth's upper bound
  return float(gain);
}

}  // namespace plat_sound
