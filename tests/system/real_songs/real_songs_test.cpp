// Songs nobody on the project wrote, from Debian's packages of free music,
// played by a player's shell through its real window procedure, headless,
// into the WAV sink: each in a list before a short tone of ours, so that
// the tone's start shows where the player ended the song. The rendering is
// compared with FluidSynth's own render of the same file and soundfont.
// Each song is a case of its own, so that ctest can play them side by side.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/linux/plat_sound.h"
#include "platform/testhooks.h"
#include "player/player_engine.h"
#include "player/player_shell.h"
#include "player/player_state.h"
#include "tests/system/real_songs/real_songs.h"
#include "tests/system/real_songs/song_measures.h"
#include "tests/support/child_process.h"

// Chosen for what they hold between them: format 0 and format 1, a few and
// many tracks, program changes in one track, sound controllers, bank
// select, pitch bend, RPNs, GM and GS SysEx (the GS reset, master volume and
// rhythm-part messages among them), tempo changes, a lead-in before the
// first note and an end-of-track well after the last event.
// Left out: songs that double a part in unison on one instrument (such as
// dance.mid and 1003.mid beside these, or 50-Snowy-Road.mid). There the two
// voices add or cancel by their offset of a fraction of a millisecond,
// which FluidSynth's player sets by its own block timing: its render of
// such a song against its render of the same song a few ticks later
// correlates only 0.84 to 0.88 in 10 ms frames, where each of these stays
// above 0.97.
const RealSong kSongs[5] = {
    // format 0, one track, six programs, pitch bend (the game's original music)
    {"dink_two", "freedink-data", "/usr/share/games/dink/dink/Sound/2.mid"},
    // format 1, four tracks, sound controllers 71-74, reverb and chorus sends
    // (Joshua O'Leary)
    {"goodhearth_castle", "freedink-data", "/usr/share/games/dink/dink/Sound/12.mid"},
    // format 1, twelve tracks, GM System On, bank select, pitch bend, 1.3 s
    // lead-in, end-of-track 0.17 s after the last note
    {"incidental_skies", "simutrans-data", "/usr/share/games/simutrans/music/32-incidental-skies.mid"},
    // format 1, seventeen tracks, six tempo changes (80 down to 50 and up to
    // 116 beats a minute), RPNs, bank select, 2.3 s lead-in, end-of-track
    // 1.7 s after the last note
    {"midnight_highway", "simutrans-data",
     "/usr/share/games/simutrans/music/43-Driving-on-the-midnight-highway.mid"},
    // format 1, eighteen tracks, GM System On, GS reset, master volume and
    // rhythm-part SysEx, a tempo change, end-of-track after the last event
    {"salty_breeze", "simutrans-data", "/usr/share/games/simutrans/music/47-Salty-Breeze.mid"},
};

void PrintTo(const RealSong& song, std::ostream* out) { *out << song.name; }
void PrintTo(const SongPlayer& player, std::ostream* out) { *out << player.shell->name; }

std::string RealSongName(const ::testing::TestParamInfo<std::tuple<SongPlayer, RealSong>>& info) {
  return std::string(std::get<1>(info.param).name);
}

// Each case in a scratch folder named by its song; the sound output closed
// after it, as the player's own WAV sink is set by each case.
static PlayerShellTest::Setup SongSetup(const char* name) {
  PlayerShellTest::Setup setup;
  setup.scratch = name;
  setup.openInSetUp = false;
  setup.closeSoundAfterEach = true;
  return setup;
}

RealSongs::RealSongs()
    : PlayerShellTest(*std::get<0>(GetParam()).shell, SongSetup(std::get<1>(GetParam()).name)) {}

namespace {

const int kRate = 44100;
const double kTone = 1.0;          // the tone song after each real one
const double kToneSilence = 0.3;   // within the tone song, after its tone
// How late the next song may start after a song's last event. Under the
// sanitizers the player's code between the two (the song's end message, the
// next file opened and parsed) runs several times slower, and a loaded
// machine made it 27 ms; the plain build keeps the 25 ms a user hears.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const double kLateBoundMs = 100.0;
#else
const double kLateBoundMs = 25.0;
#endif
const int kToneKey = 81;

// The soundfont our synthesizer loads (platform/linux/sound/synth.cpp).
std::string OurSoundfont() {
  const char* chosen = getenv("SONREL_SOUNDFONT");
  if (chosen && *chosen) return chosen;
  if (access("/usr/share/sounds/sf2/default-GM.sf2", R_OK) == 0) return "/usr/share/sounds/sf2/default-GM.sf2";
  return "/usr/share/sounds/sf2/TimGM6mb.sf2";
}

// FluidSynth's command-line renderer with what our synthesizer sets: its
// rate, and FluidSynth's defaults for the rest (gain 0.2, reverb and chorus
// on, 256 voices), said here so that a change of defaults shows.
pid_t StartReference(const std::string& midiPath, const std::string& wavPath, const std::string& log) {
  return SpawnLoggedChild({"fluidsynth", "-n", "-i", "-q", "-r", "44100", "-g", "0.2", "-R", "1", "-C", "1",
                           "-o", "synth.polyphony=256", "-F", wavPath, OurSoundfont(), midiPath},
                          EnvironmentWithout({}), log);
}

}  // namespace

TEST_P(RealSongs, PlaysToItsLastEventAndSoundsAsFluidSynthRendersIt) {
  const RealSong& song = Song();
  std::string midi;
  ASSERT_TRUE(ReadHostFile(song.path, &midi))
      << song.path << " cannot be read: install the Debian package " << song.package
      << " (scripts/install-deps.sh does)";
  ASSERT_TRUE(OnPath("fluidsynth")) << "install the Debian package fluidsynth (scripts/install-deps.sh does)";
  double length = 0;
  ASSERT_TRUE(LastEventSeconds(midi, &length)) << song.path;
  ASSERT_NE(dir, "");

  // FluidSynth renders the song and the tone faster than real time while
  // the player plays.
  std::string tonePath = dir + "/tone.mid";
  WriteHostFile(tonePath, ToneSong(kTone, kToneSilence, kToneKey));
  pid_t reference = StartReference(song.path, dir + "/reference.wav", dir + "/reference.log");
  ASSERT_GT(reference, 0);
  pid_t toneReference = StartReference(tonePath, dir + "/tone.wav", dir + "/tone.log");
  ASSERT_GT(toneReference, 0);

  setenv("SONREL_AUDIO", ("wav:" + dir + "/player.wav").c_str(), 1);
  // The window's first paint: sonrel_dm starts its engine there.
  ASSERT_NO_FATAL_FAILURE(OpenShell());
  ASSERT_NO_FATAL_FAILURE(LoadFullList({WindowsPath(song.path), WindowsPath(tonePath)}));
  Press(ID_PLAY);
  ASSERT_EQ(playing, 1);
  bool ended = PlayUntil([] { return playing == 0; },
                         (int)((length + kTone + kToneSilence + 60) * 1000));
  ASSERT_TRUE(ended) << "the list never ended";
  engine.variant->engine.Shutdown();
  testhooks::PumpMessages(0);
  plat_sound::CloseOutput();
  std::string title = std::string(song.path).substr(std::string(song.path).rfind('/') + 1);
  EXPECT_EQ(titlesSeen, (std::vector<std::string>{title, "tone.mid"}));

  ASSERT_EQ(WaitExit(reference, 120), 0) << HostFileBytes(dir + "/reference.log");
  ASSERT_EQ(WaitExit(toneReference, 60), 0) << HostFileBytes(dir + "/tone.log");
  Pcm ours, theirs, tone;
  ASSERT_TRUE(ReadWav(HostFileBytes(dir + "/player.wav"), &ours));
  ASSERT_TRUE(ReadWav(HostFileBytes(dir + "/reference.wav"), &theirs));
  ASSERT_TRUE(ReadWav(HostFileBytes(dir + "/tone.wav"), &tone));
  ASSERT_EQ(ours.rate, kRate);
  ASSERT_EQ(theirs.rate, kRate);
  size_t songFrames = (size_t)llround(length * kRate);
  ASSERT_GE(theirs.mono.size(), songFrames) << "FluidSynth rendered less than the song";

  // Where the song starts in our file: the 1 ms envelope of FluidSynth's
  // first 20 s laid over ours (the song starts within 5 s of the file).
  const size_t ms = kRate / 1000;
  size_t start = AlignStart(ours, theirs, ms, std::min<size_t>(songFrames, 20 * kRate), 5 * kRate);
  ASSERT_GE(ours.mono.size(), start + songFrames) << "our file ends before the song could have";

  // The song's end: the tone starts right after its last event. Its first
  // 20 ms as FluidSynth renders them are found in our file.
  std::vector<float> toneStart(tone.mono.begin(), tone.mono.begin() + 20 * ms);
  double match = 0;
  size_t expected = start + songFrames;
  size_t toneAt = FindWaveform(ours, toneStart, expected - std::min(expected, (size_t)kRate / 2), kRate, &match);
  ASSERT_GT(match, 0.9) << "no tone found within half a second of the song's last event";
  double lateMs = ((double)toneAt - (double)expected) * 1000.0 / kRate;
  EXPECT_GT(lateMs, -5.0) << "the song was cut before its last event";
  EXPECT_LT(lateMs, kLateBoundMs) << "the song ended well after its last event";

  // The rendering: the same envelope in 10 ms frames, FluidSynth's allowed
  // to drift from ours by up to 20 ms (its player's time is coarser, see
  // DriftingEnvelopeCorrelation), in stretches of 4 s; and the same level
  // but for the player's own master volume.
  size_t frames = songFrames / (10 * ms);
  size_t drift = 0;
  double correlation =
      DriftingEnvelopeCorrelation(ours, start, theirs, frames, 10 * ms, 400, 20 * ms, ms, &drift);
  EXPECT_GE(correlation, 0.95);
  EXPECT_LT(drift, 20 * ms) << "our timing and FluidSynth's part by 20 ms or more";
  double levelDb = LevelDb(ours, start, frames * 10 * ms) - LevelDb(theirs, 0, frames * 10 * ms);
  EXPECT_NEAR(levelDb, Player().gainDb, 0.5);
  printf("%s: %.1f s, song at %.3f s of our file, tone %.1f ms after the last event, envelope "
         "correlation %.4f (FluidSynth's drift at most %.0f ms), level %+.2f dB\n",
         song.name, length, (double)start / kRate, lateMs, correlation, drift * 1000.0 / kRate, levelDb);
}
