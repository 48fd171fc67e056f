// Playback through the real synthesizer into the WAV and silent sinks: songs
// end at their last event, Stop silences at once, each playback's callback
// comes exactly once.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/plat_sound.h"
#include "platform/linux/sound/sequencer.h"
#include "platform/linux/sound/synth.h"
#include "smf_writer/smf_writer.h"
#include "tests/platform/linux/sound/render_clock.h"

using namespace plat_sound;
using smf::Bytes;
using smf::Track;
using Clock = std::chrono::steady_clock;
using render_clock::WaitRendered;

namespace {

std::string TestDataDir() {
  const char* dir = getenv("SONREL_TEST_DATA");
  std::string path = dir && *dir ? dir : "/tmp";
  mkdir(path.c_str(), 0755);
  return path;
}

std::string TestName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(info->test_suite_name()) + "." + info->name();
}

// The ends that arrived, with their time since Play.
struct Ends {
  struct End {
    int id;
    EndReason reason;
    Clock::time_point at;
  };
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<End> ends;

  static void Callback(void* context, int id, EndReason reason) {
    Ends* self = static_cast<Ends*>(context);
    std::lock_guard<std::mutex> guard(self->lock);
    self->ends.push_back(End{id, reason, Clock::now()});
    self->arrived.notify_all();
  }
  // Waits (generously: this is a failure bound, not a timing check) until
  // `count` ends have come.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> guard(lock);
    return arrived.wait_for(guard, std::chrono::seconds(20), [&] { return ends.size() >= count; });
  }
  size_t Count() {
    std::lock_guard<std::mutex> guard(lock);
    return ends.size();
  }
};

// A chord on strings held for `seconds` at 120 bpm, division 480.
Song* HeldChord(double seconds, int program = 48) {
  Track t;
  uint32_t ticks = uint32_t(lround(seconds * 960));
  t.Program(0, 0, program).NoteOn(0, 0, 60, 110).NoteOn(0, 0, 64, 110).NoteOn(0, 0, 67, 110)
      .NoteOff(ticks, 0, 60).NoteOff(0, 0, 64).NoteOff(0, 0, 67).End();
  Bytes b = smf::File(0, 480, {t});
  Song* song = nullptr;
  EXPECT_EQ(ParseSong(b.data(), b.size(), &song), kParseOk);
  return song;
}

struct Wav {
  uint32_t headerDataBytes = 0;
  size_t fileBytes = 0;
  std::vector<int16_t> samples;  // interleaved stereo
  size_t Frames() const { return samples.size() / 2; }
  // Root mean square of frames [from, to), full scale 1.
  double Rms(size_t from, size_t to) const {
    if (to > Frames()) to = Frames();
    if (from >= to) return 0;
    double sum = 0;
    for (size_t i = 2 * from; i < 2 * to; i++) sum += double(samples[i]) * samples[i];
    return sqrt(sum / double(2 * (to - from))) / 32768.0;
  }
  int Peak(size_t from, size_t to) const {
    int peak = 0;
    for (size_t i = 2 * from; i < 2 * to && i < samples.size(); i++) peak = std::max(peak, abs(int(samples[i])));
    return peak;
  }
};

bool ReadWav(const std::string& path, Wav* wav) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  fclose(f);
  if (bytes.size() < 44 || memcmp(bytes.data(), "RIFF", 4) || memcmp(bytes.data() + 8, "WAVEfmt ", 8) ||
      memcmp(bytes.data() + 36, "data", 4))
    return false;
  auto le32 = [&](size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
  };
  auto le16 = [&](size_t at) { return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8; };
  EXPECT_EQ(le16(20), 1u);  // PCM
  EXPECT_EQ(le16(22), 2u);
  EXPECT_EQ(le32(24), 44100u);
  EXPECT_EQ(le16(34), 16u);
  wav->headerDataBytes = le32(40);
  EXPECT_EQ(le32(4), wav->headerDataBytes + 36);
  wav->fileBytes = bytes.size();
  size_t data = std::min<size_t>(wav->headerDataBytes, bytes.size() - 44) & ~size_t(3);
  wav->samples.resize(data / 2);
  if (data > 0) memcpy(wav->samples.data(), bytes.data() + 44, data);
  return true;
}

// Frames in the WAV file's header right now: how far the sink has written.
size_t FramesWritten(const std::string& path) {
  Wav wav;
  if (!ReadWav(path, &wav)) return 0;
  return wav.headerDataBytes / 4;
}

double Since(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double>(end - start).count();
}

class WavPlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = TestDataDir() + "/" + TestName() + ".wav";
    remove(path_.c_str());
    setenv("SONREL_AUDIO", ("wav:" + path_).c_str(), 1);
    unsetenv("SONREL_SOUNDFONT");
    SetMasterGainDb(0);
    ASSERT_EQ(OpenOutput(), 0);
  }
  void TearDown() override {
    CloseOutput();
    SetMasterGainDb(0);
    setenv("SONREL_AUDIO", "none", 1);
  }
  Wav CloseAndRead() {
    CloseOutput();
    Wav wav;
    EXPECT_TRUE(ReadWav(path_, &wav));
    return wav;
  }
  std::string path_;
};

TEST_F(WavPlayback, SongEndsOnceNaturallyAtItsLengthWithSound) {
  Song* song = HeldChord(1.5);
  ASSERT_NEAR(SongSeconds(song), 1.5, 1e-9);
  Ends ends;
  size_t startFrame = FramesWritten(path_);
  Clock::time_point start = Clock::now();
  int id = Play(song, Ends::Callback, &ends);
  ASSERT_GT(id, 0);
  EXPECT_TRUE(IsPlaying(id));
  ASSERT_TRUE(ends.WaitFor(1));
  size_t endFrame = FramesWritten(path_);
  EXPECT_FALSE(IsPlaying(id));
  ASSERT_TRUE(WaitRendered(0.3));  // the tails after the end
  Wav wav = CloseAndRead();

  ASSERT_EQ(ends.Count(), 1u);
  EXPECT_EQ(ends.ends[0].id, id);
  EXPECT_EQ(ends.ends[0].reason, kEndNatural);
  double took = Since(start, ends.ends[0].at);
  EXPECT_GE(took, 1.5);
  EXPECT_LT(took, 1.5 + 2.0);  // at the last event, not after the tails
  // The song is in the file, sounding, for at least its length.
  EXPECT_GE(endFrame - startFrame, size_t(1.5 * 44100));
  EXPECT_GT(wav.Rms(startFrame + 4410, startFrame + 3 * 22050), 0.01);
  FreeSong(song);
}

TEST_F(WavPlayback, StopSilencesAtOnceAndEndsAsStopped) {
  Song* song = HeldChord(10);
  Ends ends;
  int id = Play(song, Ends::Callback, &ends);
  ASSERT_GT(id, 0);
  ASSERT_TRUE(WaitRendered(0.7));
  Wav running;
  // Readable while it is written: the header never counts more than is
  // there, and counts what was there before it was read, but for the one
  // block whose data may just have gone out ahead of its header.
  struct stat before;
  ASSERT_EQ(stat(path_.c_str(), &before), 0);
  ASSERT_TRUE(ReadWav(path_, &running));
  EXPECT_LE(44 + size_t(running.headerDataBytes), running.fileBytes);
  EXPECT_GE(44 + size_t(running.headerDataBytes) + 256 * 4, size_t(before.st_size));
  EXPECT_GT(running.headerDataBytes, 44100u * 4 / 2);
  Stop(id);
  ASSERT_EQ(ends.Count(), 1u);  // before Stop returned
  EXPECT_EQ(ends.ends[0].id, id);
  EXPECT_EQ(ends.ends[0].reason, kEndStopped);
  EXPECT_FALSE(IsPlaying(id));
  size_t stopFrame = FramesWritten(path_);
  Stop(id);  // an ended playback is ignored
  ASSERT_TRUE(WaitRendered(0.4));
  Wav wav = CloseAndRead();
  EXPECT_EQ(ends.Count(), 1u);

  ASSERT_GT(wav.Frames(), stopFrame + 44100 / 4);
  EXPECT_GT(wav.Rms(stopFrame - 11025, stopFrame), 0.01);
  // Release and reverb tails are cut: silence from a few ms after the stop.
  EXPECT_LE(wav.Peak(stopFrame + 256, wav.Frames()), 2);
  FreeSong(song);
}

TEST_F(WavPlayback, NewPlayStopsThePreviousOne) {
  Song* first = HeldChord(10);
  Song* second = HeldChord(10, 0);
  Ends ends;
  int a = Play(first, Ends::Callback, &ends);
  ASSERT_GT(a, 0);
  ASSERT_TRUE(WaitRendered(0.1));
  int b = Play(second, Ends::Callback, &ends);
  ASSERT_GT(b, 0);
  EXPECT_NE(a, b);
  ASSERT_EQ(ends.Count(), 1u);  // before Play returned
  EXPECT_EQ(ends.ends[0].id, a);
  EXPECT_EQ(ends.ends[0].reason, kEndStopped);
  EXPECT_FALSE(IsPlaying(a));
  EXPECT_TRUE(IsPlaying(b));
  Stop(a);  // already ended: nothing happens to the new one
  EXPECT_TRUE(IsPlaying(b));
  Stop(b);
  ASSERT_EQ(ends.Count(), 2u);
  EXPECT_EQ(ends.ends[1].id, b);
  EXPECT_EQ(ends.ends[1].reason, kEndStopped);
  FreeSong(first);
  FreeSong(second);
}

TEST_F(WavPlayback, MasterGainLowersTheLevel) {
  Song* song = HeldChord(10);
  Ends ends;
  double rms[2] = {0, 0};
  const double gains[2] = {0, -20};
  for (int i = 0; i < 2; i++) {
    SetMasterGainDb(gains[i]);
    int id = Play(song, Ends::Callback, &ends);
    ASSERT_GT(id, 0);
    size_t from = FramesWritten(path_);
    ASSERT_TRUE(WaitRendered(0.8));
    size_t to = FramesWritten(path_);
    Stop(id);
    Wav wav;
    ASSERT_TRUE(ReadWav(path_, &wav));
    rms[i] = wav.Rms(from + 4410, to);
  }
  EXPECT_GT(rms[0], 0.01);
  EXPECT_GT(rms[1], 0);
  EXPECT_LT(rms[1], rms[0] * 0.2);  // -20 dB is a tenth; the gap leaves room
  EXPECT_GT(rms[1], rms[0] * 0.05);
  FreeSong(song);
}

TEST_F(WavPlayback, SongsInheritNoChannelState) {
  fluid_synth_t* synth = SynthInstance();
  ASSERT_NE(synth, nullptr);
  Track t;
  t.Program(0, 3, 40).Event(0, {0xE3, 0x7F, 0x7F}).Event(0, {0xB3, 7, 20}).NoteOn(0, 3, 60).End(9600);
  Bytes b = smf::File(0, 480, {t});
  Song* bent = nullptr;
  ASSERT_EQ(ParseSong(b.data(), b.size(), &bent), kParseOk);
  Song* plain = HeldChord(10);
  Ends ends;
  int id = Play(bent, Ends::Callback, &ends);
  ASSERT_TRUE(WaitRendered(0.1));
  int bend = 0, volume = 0, sfont = 0, bank = 0, preset = 0;
  fluid_synth_get_pitch_bend(synth, 3, &bend);
  fluid_synth_get_program(synth, 3, &sfont, &bank, &preset);
  EXPECT_EQ(bend, 0x3FFF);
  EXPECT_EQ(preset, 40);
  Stop(id);
  Play(plain, Ends::Callback, &ends);
  ASSERT_TRUE(WaitRendered(0.05));
  fluid_synth_get_pitch_bend(synth, 3, &bend);
  fluid_synth_get_cc(synth, 3, 7, &volume);
  fluid_synth_get_program(synth, 3, &sfont, &bank, &preset);
  EXPECT_EQ(bend, 0x2000);
  EXPECT_EQ(volume, 100);
  EXPECT_EQ(preset, 0);
  FreeSong(bent);
  CloseOutput();  // the playing song ends before the songs are freed
  FreeSong(plain);
}

// Play from inside an end callback, as a player repeating a song might.
struct Repeater {
  Ends ends;
  const Song* song;
  int replays = 0;
  static void Callback(void* context, int id, EndReason reason) {
    Repeater* self = static_cast<Repeater*>(context);
    Ends::Callback(&self->ends, id, reason);
    if (reason == kEndNatural && self->replays < 3) {
      self->replays++;
      EXPECT_GT(Play(self->song, Repeater::Callback, self), 0);
    }
  }
};

class SilentPlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SONREL_AUDIO", "none", 1);
    unsetenv("SONREL_SOUNDFONT");
    ASSERT_EQ(OpenOutput(), 0);
  }
  void TearDown() override { CloseOutput(); }
};

TEST_F(SilentPlayback, KeepsRealTime) {
  EXPECT_EQ(OpenOutput(), 0);  // opening again changes nothing
  Song* song = HeldChord(0.5);
  Ends ends;
  Clock::time_point start = Clock::now();
  int id = Play(song, Ends::Callback, &ends);
  ASSERT_GT(id, 0);
  ASSERT_TRUE(ends.WaitFor(1));
  EXPECT_GE(Since(start, ends.ends[0].at), 0.5);
  EXPECT_EQ(ends.ends[0].reason, kEndNatural);
  CloseOutput();
  EXPECT_EQ(ends.Count(), 1u);
  FreeSong(song);
}

TEST_F(SilentPlayback, PlayFromTheEndCallback) {
  Song* song = HeldChord(0.1);
  Repeater repeater;
  repeater.song = song;
  ASSERT_GT(Play(song, Repeater::Callback, &repeater), 0);
  ASSERT_TRUE(repeater.ends.WaitFor(4));
  ASSERT_TRUE(WaitRendered(0.05));  // long enough for a fifth end to show
  EXPECT_EQ(repeater.ends.Count(), 4u);
  for (const Ends::End& e : repeater.ends.ends) EXPECT_EQ(e.reason, kEndNatural);
  CloseOutput();
  FreeSong(song);
}

TEST_F(SilentPlayback, PreloadedSongsPlay) {
  // Songs whose instruments were loaded beforehand, and one that was not.
  Song* a = HeldChord(0.2, 73);
  Song* b = HeldChord(0.2, 24);
  PreloadSong(a);
  PreloadSong(b);
  PreloadSong(nullptr);
  Ends ends;
  size_t played = 0;
  for (Song* song : {a, b, a}) {
    ASSERT_GT(Play(song, Ends::Callback, &ends), 0);
    ASSERT_TRUE(ends.WaitFor(++played));
  }
  EXPECT_EQ(ends.Count(), 3u);
  for (const Ends::End& e : ends.ends) EXPECT_EQ(e.reason, kEndNatural);
  CloseOutput();
  PreloadSong(a);  // nothing open: nothing to load into
  FreeSong(a);
  FreeSong(b);
}

TEST_F(SilentPlayback, EmptySongEndsAtOnce) {
  Bytes b = smf::File(0, 96, {Track().End()});
  Song* song = nullptr;
  ASSERT_EQ(ParseSong(b.data(), b.size(), &song), kParseOk);
  EXPECT_EQ(SongSeconds(song), 0);
  Ends ends;
  int id = Play(song, Ends::Callback, &ends);
  ASSERT_GT(id, 0);
  ASSERT_TRUE(ends.WaitFor(1));
  EXPECT_EQ(ends.ends[0].reason, kEndNatural);
  EXPECT_FALSE(IsPlaying(id));
  EXPECT_FALSE(IsPlaying(0));
  EXPECT_FALSE(IsPlaying(-5));
  FreeSong(song);
}

TEST_F(SilentPlayback, StopRacingTheNaturalEndGivesOneEndEach) {
  // Songs of 20 ms stopped around their end from another thread: every
  // playback gets exactly one callback, whichever way it ended.
  Song* song = HeldChord(0.02);
  Ends ends;
  std::vector<int> ids;
  for (int i = 0; i < 40; i++) {
    int id = Play(song, Ends::Callback, &ends);
    ASSERT_GT(id, 0);
    ids.push_back(id);
    std::this_thread::sleep_for(std::chrono::microseconds(15000 + 300 * (i % 20)));
    std::thread stopper([id] { Stop(id); });
    stopper.join();
  }
  ASSERT_TRUE(ends.WaitFor(ids.size()));
  CloseOutput();
  ASSERT_EQ(ends.Count(), ids.size());
  for (size_t i = 0; i < ids.size(); i++) EXPECT_EQ(ends.ends[i].id, ids[i]);
  FreeSong(song);
}

TEST_F(SilentPlayback, CloseStopsThePlayingSong) {
  Song* song = HeldChord(10);
  Ends ends;
  int id = Play(song, Ends::Callback, &ends);
  ASSERT_GT(id, 0);
  CloseOutput();
  ASSERT_EQ(ends.Count(), 1u);
  EXPECT_EQ(ends.ends[0].reason, kEndStopped);
  EXPECT_EQ(Play(song, Ends::Callback, &ends), 0);  // nothing is open
  EXPECT_FALSE(IsPlaying(id));
  ASSERT_EQ(OpenOutput(), 0);  // and it opens again
  EXPECT_GT(Play(song, Ends::Callback, &ends), 0);
  CloseOutput();
  EXPECT_EQ(ends.Count(), 2u);
  FreeSong(song);
}

// The system sink through FluidSynth's drivers, made deterministic: no
// sound server to reach, and ALSA configured by the test.
class SystemSink : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SONREL_AUDIO", "system", 1);
    unsetenv("SONREL_SOUNDFONT");
    setenv("PULSE_SERVER", "unix:/nonexistent/pulse/native", 1);
    setenv("PULSE_RUNTIME_PATH", "/nonexistent/pulse", 1);
  }
  void TearDown() override {
    CloseOutput();
    setenv("SONREL_AUDIO", "none", 1);
  }
  std::string WriteAlsaConfig(const char* name, const char* text) {
    std::string path = TestDataDir() + "/" + name;
    FILE* f = fopen(path.c_str(), "w");
    EXPECT_NE(f, nullptr);
    if (f) {
      fputs(text, f);
      fclose(f);
    }
    return path;
  }
};

TEST_F(SystemSink, NoAudioOutputGivesNonzero) {
  setenv("ALSA_CONFIG_PATH", WriteAlsaConfig("no_devices.conf", "# no devices\n").c_str(), 1);
  ::testing::internal::CaptureStderr();
  int result = OpenOutput();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(result, 0);
  EXPECT_NE(err.find("sonrel: no audio output could be opened"), std::string::npos) << err;
  Song* song = HeldChord(1);
  EXPECT_EQ(Play(song, nullptr, nullptr), 0);
  FreeSong(song);
}

TEST_F(SystemSink, DeviceThatTakesEverythingAtOnceStillPlaysInRealTime) {
  // ALSA's null device swallows blocks as fast as they come.
  setenv("ALSA_CONFIG_PATH", WriteAlsaConfig("null_device.conf", "pcm.!default {\n  type null\n}\n").c_str(), 1);
  ASSERT_EQ(OpenOutput(), 0);
  Song* song = HeldChord(0.6);
  Ends ends;
  Clock::time_point start = Clock::now();
  int id = Play(song, Ends::Callback, &ends);
  ASSERT_GT(id, 0);
  ASSERT_TRUE(ends.WaitFor(1));
  EXPECT_EQ(ends.ends[0].reason, kEndNatural);
  // The driver may run ahead of the clock by its buffer, never by the song.
  EXPECT_GE(Since(start, ends.ends[0].at), 0.6 - 0.15);
  int second = Play(song, Ends::Callback, &ends);
  ASSERT_GT(second, 0);
  Stop(second);
  ASSERT_EQ(ends.Count(), 2u);
  EXPECT_EQ(ends.ends[1].reason, kEndStopped);
  CloseOutput();
  FreeSong(song);
}

TEST_F(SystemSink, OutputThatStopsTakingSoundStillEndsSongsOnTime) {
  // ALSA writes into a pipe that nobody reads: once it is full the driver
  // blocks for good, as when the audio system goes away.
  std::string fifo = TestDataDir() + "/stuck_output.fifo";
  remove(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::string config = "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"" + fifo +
                       "\"\n  format \"raw\"\n}\npcm.null {\n  type null\n}\n";
  setenv("ALSA_CONFIG_PATH", WriteAlsaConfig("stuck_device.conf", config.c_str()).c_str(), 1);
  ASSERT_EQ(OpenOutput(), 0);
  Song* song = HeldChord(1.5);
  Ends ends;
  Clock::time_point start = Clock::now();
  int id = Play(song, Ends::Callback, &ends);
  ASSERT_GT(id, 0);
  ASSERT_TRUE(ends.WaitFor(1));
  EXPECT_EQ(ends.ends[0].reason, kEndNatural);
  double took = Since(start, ends.ends[0].at);
  EXPECT_GE(took, 1.5 - 0.15);
  EXPECT_LT(took, 1.5 + 2.0);
  // Stop still works while the driver hangs.
  int second = Play(song, Ends::Callback, &ends);
  Stop(second);
  EXPECT_EQ(ends.Count(), 2u);
  // Let the driver finish its write so that it can be closed.
  std::atomic<bool> draining{true};
  std::thread drain([&] {
    char buffer[65536];
    while (draining.load())
      if (read(reader, buffer, sizeof buffer) <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  CloseOutput();
  draining.store(false);
  drain.join();
  close(reader);
  FreeSong(song);
}

TEST(OutputSettings, BadSettingsGiveClearErrors) {
  std::string dir = TestDataDir();
  struct {
    const char* audio;
    const char* soundfont;
    std::string message;
  } cases[] = {
      {"none", "/nonexistent/soundfont.sf2",
       "sonrel: no soundfont found (tried /nonexistent/soundfont.sf2); install fluid-soundfont-gm or set "
       "SONREL_SOUNDFONT\n"},
      {"wav:/nonexistent/dir/out.wav", nullptr, "sonrel: cannot write the WAV file /nonexistent/dir/out.wav"},
      {"speakers", nullptr, "sonrel: SONREL_AUDIO=speakers is not understood"},
      {"wav:", nullptr, "sonrel: SONREL_AUDIO=wav: is not understood"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.audio);
    setenv("SONREL_AUDIO", c.audio, 1);
    if (c.soundfont)
      setenv("SONREL_SOUNDFONT", c.soundfont, 1);
    else
      unsetenv("SONREL_SOUNDFONT");
    ::testing::internal::CaptureStderr();
    int result = OpenOutput();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(result, 0);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    Song* song = HeldChord(1);
    EXPECT_EQ(Play(song, nullptr, nullptr), 0);
    FreeSong(song);
    CloseOutput();
  }
  // Soundfont files that are not one: plain text, and a RIFF file that is
  // neither SF2 nor DLS (which libinstpatch is asked about too, and whose
  // assertion messages are kept out).
  struct {
    const char* name;
    std::string bytes;
  } fakes[] = {{"not_a_soundfont.sf2", "this is no soundfont"},
               {"riff_junk.sf2", std::string("RIFF\x04\0\0\0junk", 12)}};
  for (const auto& garbage : fakes) {
    SCOPED_TRACE(garbage.name);
    std::string fake = dir + "/" + garbage.name;
    FILE* f = fopen(fake.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(garbage.bytes.data(), 1, garbage.bytes.size(), f);
    fclose(f);
    setenv("SONREL_AUDIO", "none", 1);
    setenv("SONREL_SOUNDFONT", fake.c_str(), 1);
    ::testing::internal::CaptureStderr();
    EXPECT_NE(OpenOutput(), 0);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("sonrel: cannot load the soundfont " + fake), std::string::npos) << err;
    EXPECT_EQ(err.find("CRITICAL"), std::string::npos) << err;
    EXPECT_EQ(err.find("ipatch_container_init_iter"), std::string::npos) << err;
  }
  unsetenv("SONREL_SOUNDFONT");
  setenv("SONREL_AUDIO", "none", 1);
  EXPECT_EQ(OpenOutput(), 0);  // good settings open after bad ones
  CloseOutput();
}

}  // namespace

// The synth made ahead of the output (SynthWarm) is used only for the
// soundfont still chosen when the output opens; made ahead or not, the
// open reports what it always reported, and the warming says nothing.
TEST(WarmUp, TheOpenDecidesWithTheSoundfontChosenThen) {
  std::string fake = TestDataDir() + "/warm_not_a_soundfont.sf2";
  FILE* f = fopen(fake.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("this is no soundfont", f);
  fclose(f);
  const char* kMissing = "/nonexistent/soundfont.sf2";
  struct {
    const char* warmed;  // nullptr: the system's default
    const char* atOpen;
    bool opens;
    std::string message;
  } cases[] = {
      {nullptr, nullptr, true, ""},
      {nullptr, kMissing, false, "sonrel: no soundfont found (tried /nonexistent/soundfont.sf2)"},
      {kMissing, nullptr, true, ""},
      {fake.c_str(), fake.c_str(), false, "sonrel: cannot load the soundfont " + fake},
      {fake.c_str(), nullptr, true, ""},
  };
  setenv("SONREL_AUDIO", "none", 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.warmed ? c.warmed : "default") + " then " + (c.atOpen ? c.atOpen : "default"));
    if (c.warmed)
      setenv("SONREL_SOUNDFONT", c.warmed, 1);
    else
      unsetenv("SONREL_SOUNDFONT");
    ::testing::internal::CaptureStderr();
    SynthWarm(SynthFindSoundfont());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    if (c.atOpen)
      setenv("SONREL_SOUNDFONT", c.atOpen, 1);
    else
      unsetenv("SONREL_SOUNDFONT");
    ::testing::internal::CaptureStderr();
    int result = OpenOutput();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result == 0, c.opens) << err;
    if (c.message.empty())
      EXPECT_EQ(err, "");
    else
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
    Song* song = HeldChord(1);
    int id = Play(song, nullptr, nullptr);
    EXPECT_EQ(id != 0, c.opens);
    if (id) Stop(id);
    FreeSong(song);
    CloseOutput();
    SynthDestroy();  // a warmed synth no open took
  }
  unsetenv("SONREL_SOUNDFONT");
}

// The warming thread: the open after it plays, and a process that ends
// while it still loads ends cleanly (the thread is joined at exit).
TEST(WarmUp, InTheBackgroundThenPlay) {
  setenv("SONREL_AUDIO", "none", 1);
  unsetenv("SONREL_SOUNDFONT");
  WarmUpInBackground();
  WarmUpInBackground();  // once per process
  ASSERT_EQ(OpenOutput(), 0);
  Song* song = HeldChord(1);
  int id = Play(song, nullptr, nullptr);
  EXPECT_NE(id, 0);
  Stop(id);
  FreeSong(song);
  CloseOutput();
}

TEST(WarmUp, ExitWhileItLoads) {
  unsetenv("SONREL_SOUNDFONT");
  WarmUpInBackground();
}
