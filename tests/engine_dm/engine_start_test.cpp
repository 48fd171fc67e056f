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
