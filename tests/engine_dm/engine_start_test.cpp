// Start and Shutdown: each set-up step failing in turn, what Shutdown then
// releases, Shutdown with no Start, and the hand-shake with the thread.
#include "tests/engine_dm/dm_fixture.h"

namespace {

struct StartCase {
  const char* fault;  // the platform call made to fail, or "" for none
  int startResult;
  bool running;       // runState reads Running after Start
  bool musicStarted;  // StartDirectMusic ran (and set runState to Idle first)
  // What Shutdown releases afterwards.
  int directSoundReleased;
  int performanceClosed;  // Stop (from the unload), CloseDown and Release
  int loaderReleased;
  int eventClosed;
};

const StartCase kStartCases[] = {
    {"", 0, true, true, 1, 1, 1, 1},
    {"DirectSoundCreate", 1, false, false, 0, 0, 0, 0},
    {"SetCooperativeLevel", 1, false, false, 1, 0, 0, 0},
    {"CoInitialize", 1, false, true, 1, 0, 0, 0},
    {"CoCreateInstance:Performance", 1, false, true, 1, 0, 0, 0},
    {"Init", 1, false, true, 1, 1, 0, 0},
    {"AddPort", 1, false, true, 1, 1, 0, 0},
    {"CoCreateInstance:Loader", 1, false, true, 1, 1, 0, 0},
    // Failures Start does not look at: only song ends go unreported.
    {"AddNotificationType", 0, true, true, 1, 1, 1, 1},
    {"CreateEventA", 0, true, true, 1, 1, 1, 0},
    {"SetNotificationHandle", 0, true, true, 1, 1, 1, 1},
    {"_beginthread", 0, true, true, 1, 1, 1, 1},
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << (c.fault[0] ? c.fault : "no fault"); }

class EngineDmStartTable : public EngineDmTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(EngineDmStartTable, StartResultAndWhatShutdownReleases) {
  const StartCase& c = GetParam();
  if (c.fault[0]) testhooks::FailNext(c.fault);
  int32_t before = runState.load();
  EXPECT_EQ(DmStart(ProbeWindow()), c.startResult);
  int32_t afterStart = runState.load();
  EXPECT_EQ(afterStart == Running, c.running);
  if (!c.running) {
    EXPECT_EQ(afterStart, c.musicStarted ? (int32_t)Idle : before);
  }
  EXPECT_EQ(directSound != nullptr, c.directSoundReleased == 1);
  EXPECT_EQ(performance != nullptr, c.performanceClosed == 1);
  EXPECT_EQ(loader != nullptr, c.loaderReleased == 1);

  int stopsBefore = testhooks::CallCount("Stop");
  DmShutdown();
  EXPECT_EQ(testhooks::CallCount("Release:DirectSound"), c.directSoundReleased);
  EXPECT_EQ(testhooks::CallCount("Stop") - stopsBefore, c.performanceClosed);
  EXPECT_EQ(testhooks::CallCount("CloseDown"), c.performanceClosed);
  EXPECT_EQ(testhooks::CallCount("Release:Performance"), c.performanceClosed);
  EXPECT_EQ(testhooks::CallCount("Release:Loader"), c.loaderReleased);
  EXPECT_EQ(testhooks::CallCount("CloseHandle:Event"), c.eventClosed);
  // COM is always ended, once.
  EXPECT_EQ(testhooks::CallCount("CoUninitialize"), 1);
  EXPECT_EQ(directSound, nullptr);
  EXPECT_EQ(performance, nullptr);
  EXPECT_EQ(loader, nullptr);
  EXPECT_EQ(notifyEvent, nullptr);

  // A thread that runs answers the hand-shake; with none, the request stays
  // unanswered; with no hand-shake at all, runState stays as it was.
  if (!c.running) {
    EXPECT_EQ(runState.load(), afterStart);
  } else if (std::string(c.fault) == "_beginthread") {
    EXPECT_EQ(runState.load(), StopRequested);
  } else {
    EXPECT_EQ(runState.load(), Stopped);
  }
}

INSTANTIATE_TEST_SUITE_P(EngineDmFaults, EngineDmStartTable, ::testing::ValuesIn(kStartCases),
                         [](const ::testing::TestParamInfo<StartCase>& info) {
                           std::string name = info.param.fault[0] ? info.param.fault : "None";
                           for (char& ch : name)
                             if (!isalnum((unsigned char)ch)) ch = '_';
                           return name;
                         });

TEST_F(EngineDmTest, StartMakesEverythingInOrder) {
  StartEngine();
  EXPECT_NE(directSound, nullptr);
  EXPECT_NE(notifyEvent, nullptr);
  EXPECT_EQ(notifyWindow, ProbeWindow());
  EXPECT_EQ(runState.load(), Running);
  for (int i = 0; i < SLOT_COUNT; i++) {
    EXPECT_EQ(segmentSlots[i].segment, nullptr);
    EXPECT_EQ(segmentSlots[i].block, nullptr);
    EXPECT_EQ(segmentSlots[i].offset, 0);
  }
}

TEST_F(EngineDmTest, ShutdownWithoutStartEndsComOnly) {
  int32_t before = runState.load();
  DmShutdown();
  EXPECT_EQ(testhooks::CallCount("CoUninitialize"), 1);
  std::vector<std::string> log = testhooks::CallLog();
  for (const std::string& call : log) EXPECT_EQ(call, "CoUninitialize");
  EXPECT_EQ(runState.load(), before);
  EXPECT_EQ(performance, nullptr);
}

TEST_F(EngineDmTest, ShutdownReleasesInReverseOrderOfCreation) {
  StartEngine();
  DmShutdown();
  std::vector<std::string> order;
  for (const std::string& call : testhooks::CallLog()) {
    if (call == "CloseHandle:Event" || call == "CloseDown" || call == "Release:Performance" ||
        call == "Release:Loader" || call == "CoUninitialize" || call == "Release:DirectSound")
      order.push_back(call);
  }
  std::vector<std::string> expected = {"CloseHandle:Event", "CloseDown",      "Release:Performance",
                                       "Release:Loader",    "CoUninitialize", "Release:DirectSound"};
  EXPECT_EQ(order, expected);
}

TEST_F(EngineDmTest, ShutdownEmptiesSlotsAndFreesBlocks) {
  StartEngine();
  std::string song = MakeFile("a.mid", FixtureMidi(5));
  ASSERT_EQ(LoadSlot(0, song.c_str()), 0);
  ASSERT_EQ(LoadSlot(3, song.c_str()), 0);
  ASSERT_EQ(PlaySlot(3), 0);
  DmShutdown();
  for (int i = 0; i < SLOT_COUNT; i++) {
    EXPECT_EQ(segmentSlots[i].segment, nullptr) << i;
    EXPECT_EQ(segmentSlots[i].segmentState, nullptr) << i;
    EXPECT_EQ(segmentSlots[i].block, nullptr) << i;
    EXPECT_EQ(segmentSlots[i].blockData, nullptr) << i;
  }
  EXPECT_EQ(testhooks::CallCount("Release:Segment"), 2);
  EXPECT_EQ(testhooks::CallCount("Release:SegmentState"), 1);
}

TEST_F(EngineDmTest, StartAfterShutdownLoadsFromOffsetZeroAgain) {
  StartEngine();
  std::string song = MakeFile("a.mid", FixtureMidi(1));
  ASSERT_EQ(LoadSlot(0, song.c_str()), 0);
  ASSERT_EQ(LoadSlot(0, song.c_str()), 0);
  EXPECT_EQ(segmentSlots[0].offset, 1);
  DmShutdown();
  StartEngine();
  EXPECT_EQ(segmentSlots[0].offset, 0);
  ASSERT_EQ(LoadSlot(0, song.c_str()), 0);
  EXPECT_EQ(ImageOffsets(0).back(), 0);
}

}  // namespace

namespace {

// The steps of Shutdown as the call log shows them, from `from` on: the
// slots' release, the blocks freed, each sleep, and the teardown.
std::vector<std::string> ShutdownSteps(size_t from) {
  static const char* const kSteps[] = {
      "Stop",          "Release:SegmentState",        "Release:Segment",
      "GlobalFree(block)", "Sleep(500)",              "SetNotificationHandle(NULL)",
      "CloseHandle:Event", "CloseDown",               "Release:Performance",
      "Release:Loader",    "CoUninitialize",          "Release:DirectSound"};
  std::vector<std::string> log = testhooks::CallLog();
  std::vector<std::string> steps;
  for (size_t i = from; i < log.size(); i++) {
    for (const char* step : kSteps)
      if (log[i] == step) steps.push_back(log[i]);
  }
  return steps;
}

// Shutdown on the layer's clock: the slots and their blocks go first; then
// the hand-shake sleeps 500 ms at a time, testing after each sleep, at most
// 15 times; then 500 ms more, always; only then is the notification handle
// cleared and the rest taken down.
TEST_F(EngineDmTest, ShutdownHandShakeStepsOnTheLayersClock) {
  struct Case {
    const char* name;
    const char* fault;  // made to fail during Start
    bool threadAnswers;
    int handShakeSleeps;
    bool performance;  // exists for the teardown
    bool event;
  };
  const Case cases[] = {
      {"the thread answers at the first test", "", true, 1, true, true},
      {"no thread: 15 sleeps", "_beginthread", false, 15, true, true},
      {"Start failed before the thread", "AddPort", false, 0, true, false},
  };
  std::string song = MakeFile("a.mid", FixtureMidi(20));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fault[0]) testhooks::FailNext(c.fault);
    int started = DmStart(ProbeWindow());
    bool loaded = started == 0;
    if (loaded) {
      ASSERT_EQ(LoadSlot(0, song.c_str()), 0);
      ASSERT_EQ(LoadSlot(2, song.c_str()), 0);
      ASSERT_EQ(PlaySlot(2), 0);
    }
    size_t from = testhooks::CallLog().size();
    unsigned long long clockBefore = testhooks::TestClockMilliseconds();
    bool answered = false;
    testhooks::SetTestClock([&](DWORD) {
      // The thread answers within one wait of its own; the engine's sleep
      // takes no time here, so the answer is awaited at the first one.
      if (c.threadAnswers && !answered)
        answered = WaitFor([] { return runState.load() == Stopped; }, 5000);
    });
    DmShutdown();
    testhooks::SetTestClock(nullptr, false);

    std::vector<std::string> expected;
    if (loaded) {
      // UnloadSlot(-1): everything stopped, then each slot's state and segment.
      expected = {"Stop", "Release:Segment", "Release:SegmentState", "Release:Segment",
                  "GlobalFree(block)", "GlobalFree(block)"};
    } else if (c.performance) {
      expected = {"Stop"};
    }
    for (int i = 0; i < c.handShakeSleeps + 1; i++) expected.push_back("Sleep(500)");
    if (c.performance) expected.push_back("SetNotificationHandle(NULL)");
    if (c.event) expected.push_back("CloseHandle:Event");
    if (c.performance) {
      expected.push_back("CloseDown");
      expected.push_back("Release:Performance");
    }
    if (loaded) expected.push_back("Release:Loader");
    expected.push_back("CoUninitialize");
    expected.push_back("Release:DirectSound");
    EXPECT_EQ(ShutdownSteps(from), expected);
    EXPECT_EQ(testhooks::TestClockMilliseconds() - clockBefore,
              (unsigned long long)(500 * (c.handShakeSleeps + 1)));
    EXPECT_EQ(answered, c.threadAnswers);
    EXPECT_EQ(performance, nullptr);
    EXPECT_EQ(directSound, nullptr);
  }
}

// What the engine asks of DirectSound and DirectMusic, value for value:
// the normal cooperative level, both in-process contexts for each class,
// no tool graph before every load that passed the size test, and each
// segment played from the next measure, as soon as possible.
TEST_F(EngineDmTest, TheEngineAsksForTheExactValues) {
  std::string song = MakeFile("a.mid", FixtureMidi(5));
  std::string other = MakeFile("b.mid", FixtureMidi(5));
  std::string large = MakeFile("large.mid", MidiBytesOfSize(MIDI_FILE_LIMIT));
  StartEngine();
  ASSERT_EQ(LoadSlot(0, song.c_str()), 0);   // first load of the slot
  ASSERT_EQ(LoadSlot(0, other.c_str()), 0);  // over the segment it holds
  ASSERT_EQ(LoadSlot(0, large.c_str()), 3);  // refused before the graph is touched
  ASSERT_EQ(PlaySlot(0), 0);
  std::vector<std::string> asked;
  for (const std::string& call : testhooks::CallLog()) {
    if (call.find('(') != std::string::npos || call == "GetObject") asked.push_back(call);
  }
  std::vector<std::string> expected = {
      "SetCooperativeLevel(1)",   "CoCreateInstance:Performance(3)",
      "CoCreateInstance:Loader(3)", "SetNotificationHandle(event)",
      "SetGraph(NULL)",           "GetObject",
      "SetGraph(NULL)",           "GetObject",
      "PlaySegment(0x2000, 0)"};
  EXPECT_EQ(asked, expected);
}

}  // namespace
