// The sequencer's word to an output that holds a long buffer (our
// PulseAudio stream): which block must first drop what the output holds
// (a cut), and when a renderer may wait a moment for the next song. Driven
// block by block on this thread, with no output open, so every frame is
// accounted for.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/plat_sound.h"
#include "platform/linux/sound/sequencer.h"
#include "platform/linux/sound/synth.h"
#include "smf_writer/smf_writer.h"

using namespace plat_sound;
using smf::Bytes;
using smf::Track;

namespace {

constexpr int kBlock = 256;
constexpr int kBuffered = 8820;  // 200 ms

// One note of `ticks` at 120 bpm, division 480 (960 ticks a second).
Song* Note(uint32_t ticks) {
  Track t;
  t.NoteOn(0, 0, 69, 100).NoteOff(ticks, 0, 69).End();
  Bytes b = smf::File(0, 480, {t});
  Song* song = nullptr;
  EXPECT_EQ(ParseSong(b.data(), b.size(), &song), kParseOk);
  return song;
}

int g_ends = 0;
void CountEnd(void*, int, EndReason) { g_ends++; }

class BufferedOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("SONREL_SOUNDFONT");
    synth = SynthCreate();
    ASSERT_NE(synth, nullptr);
    SeqAttach(synth);  // no output: the test renders itself
    SeqSetBufferedFrames(kBuffered);
    g_ends = 0;
    song = Note(96);  // 0.1 s
  }
  void TearDown() override {
    WhileRendering([] { SeqShutDown(); });
    SeqDetach();
    SynthDestroy();
    FreeSong(song);
  }
  // Renders one block; whether it was a cut.
  bool Render() {
    float left[kBlock], right[kBlock];
    return SeqRender(left, right, kBlock).cut;
  }
  // What the next render would say of a natural end, asking nothing else.
  bool AwaitingFollower() {
    return SeqRender(nullptr, nullptr, 0, nullptr, nullptr, kRenderLook).awaitingFollower;
  }
  // Runs `step` on a thread of its own while this one renders blocks: a
  // Stop, or a Play over a song that plays, waits for a renderer to
  // deliver the stopped song's end. Whether a block of those was a cut.
  bool WhileRendering(std::function<void()> step) {
    std::atomic<bool> done{false};
    std::thread other([&] {
      step();
      done.store(true);
    });
    // A block a millisecond at most, as a real renderer paces itself:
    // flat out, it would keep the sequencer's lock from the other thread,
    // and the song must still be playing when the step comes, however late
    // its thread starts on a busy machine.
    bool cut = false;
    while (!done.load()) {
      cut = Render() || cut;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    other.join();
    return cut;
  }
  // Renders until the playing song has ended naturally.
  void RenderToEnd() {
    int ends = g_ends;
    for (int i = 0; i < 1000 && g_ends == ends; i++) Render();
    ASSERT_EQ(g_ends, ends + 1);
  }
  fluid_synth_t* synth = nullptr;
  Song* song = nullptr;
};

// What the sequencer called of the output, in order: 'r' revive, 'w' wake.
std::string g_outputCalls;
void WakeCalled() { g_outputCalls += 'w'; }
void ReviveCalled() { g_outputCalls += 'r'; }

TEST_F(BufferedOutput, PlayCutsExceptRightAfterANaturalEndAndStopAlwaysCuts) {
  Render();
  // The first Play: nothing of a song is buffered, only silence.
  ASSERT_GT(Play(song, CountEnd, nullptr), 0);
  EXPECT_TRUE(Render());
  EXPECT_FALSE(Render());  // once
  RenderToEnd();

  // The next song right after the end: the ended one is still being heard.
  EXPECT_TRUE(AwaitingFollower());
  ASSERT_GT(Play(song, CountEnd, nullptr), 0);
  EXPECT_FALSE(AwaitingFollower());
  EXPECT_FALSE(Render());
  RenderToEnd();

  // A Play once the ended song has all been heard: no waiting behind
  // silence. The song is long, so that it still plays however many blocks
  // go by below.
  Song* longSong = Note(960 * 600);  // ten minutes
  for (int frames = 0; frames < kBuffered; frames += kBlock) Render();
  ASSERT_GT(Play(longSong, CountEnd, nullptr), 0);
  EXPECT_TRUE(Render());

  // A Play over a song that still plays, and a Stop: both cut.
  int playing = 0;
  EXPECT_TRUE(WhileRendering([&] { playing = Play(longSong, CountEnd, nullptr); }) || Render());
  ASSERT_GT(playing, 0);
  EXPECT_TRUE(WhileRendering([&] { Stop(playing); }) || Render());
  EXPECT_FALSE(AwaitingFollower());
  EXPECT_FALSE(Render());
  // A Stop of a playback that has ended changes nothing.
  Stop(playing);
  EXPECT_FALSE(Render());
  FreeSong(longSong);
}

TEST_F(BufferedOutput, AnOutputWithoutABufferIsAlwaysCut) {
  SeqSetBufferedFrames(0);
  ASSERT_GT(Play(song, CountEnd, nullptr), 0);
  RenderToEnd();
  ASSERT_GT(Play(song, CountEnd, nullptr), 0);
  EXPECT_TRUE(Render());
}

}  // namespace

TEST_F(BufferedOutput, PlayAndStopReachTheOutputThroughTheCallsHandedAtAttach) {
  SeqAttach(synth, SeqOutputCalls{WakeCalled, ReviveCalled});
  g_outputCalls.clear();
  // A Play first tries a lost output again, then wakes the renderer once
  // the song is set; a Stop wakes it.
  int playing = Play(song, CountEnd, nullptr);
  ASSERT_GT(playing, 0);
  EXPECT_EQ(g_outputCalls, "rw");
  EXPECT_TRUE(Render());
  WhileRendering([&] { Stop(playing); });
  EXPECT_EQ(g_outputCalls, "rww");
  // Once the synth is taken away the calls stay: a Play then is refused
  // after its revive, and wakes nothing.
  WhileRendering([] { SeqShutDown(); });
  EXPECT_EQ(g_outputCalls, "rwww");
  SeqDetach();
  EXPECT_EQ(Play(song, CountEnd, nullptr), 0);
  EXPECT_EQ(g_outputCalls, "rwwwr");
  SeqAttach(synth);  // none again, for the fixture's own shut-down
}
