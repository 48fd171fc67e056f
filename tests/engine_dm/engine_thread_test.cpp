// The notification thread: which notifications become WM_SEGMENT_END, that
// every message is freed, queued notifications one a pass, and real
// segment ends and early stops from the layer's performance.
#include "tests/engine_dm/dm_fixture.h"

namespace {

int Freed() { return testhooks::CallCount("FreePMsg"); }

struct OptionCase {
  DWORD option;
  int messages;
};

const OptionCase kOptionCases[] = {
    {DMUS_NOTIFICATION_SEGSTART, 0},     {DMUS_NOTIFICATION_SEGEND, 1},
    {DMUS_NOTIFICATION_SEGALMOSTEND, 0}, {DMUS_NOTIFICATION_SEGLOOP, 0},
    {DMUS_NOTIFICATION_SEGABORT, 0},     {7, 0},
};

void PrintTo(const OptionCase& c, std::ostream* out) { *out << "option " << c.option; }

class EngineDmOptionTable : public EngineDmTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(EngineDmOptionTable, OnlySegmentEndPostsAndEveryMessageIsFreed) {
  StartEngine();
  testhooks::QueueNotification(GetParam().option);
  ASSERT_TRUE(WaitFor([] { return Freed() >= 1; }));
  // The post comes before the free, so whatever was posted is queued now.
  testhooks::PumpMessages(0);
  EXPECT_EQ(segmentEndsReceived, GetParam().messages);
  EXPECT_EQ(Freed(), 1);
  EXPECT_EQ(testhooks::CallCount("GetNotificationPMsg") >= 1, true);
}

INSTANTIATE_TEST_SUITE_P(EngineDmOptions, EngineDmOptionTable, ::testing::ValuesIn(kOptionCases));

TEST_F(EngineDmTest, TwoQueuedSegmentEndsGiveTwoMessages) {
  StartEngine();
  testhooks::QueueNotification(DMUS_NOTIFICATION_SEGEND);
  testhooks::QueueNotification(DMUS_NOTIFICATION_SEGEND);
  ASSERT_TRUE(WaitFor([] { return segmentEndsReceived >= 2; }));
  ASSERT_TRUE(WaitFor([] { return Freed() >= 2; }));
  testhooks::PumpMessages(0);
  EXPECT_EQ(segmentEndsReceived, 2);
  EXPECT_EQ(Freed(), 2);
}

TEST_F(EngineDmTest, MixedQueueGivesOneMessagePerSegmentEnd) {
  StartEngine();
  const DWORD options[] = {0, 1, 2, 1, 3, 4, 1};
  for (DWORD option : options) testhooks::QueueNotification(option);
  ASSERT_TRUE(WaitFor([] { return Freed() >= 7; }));
  testhooks::PumpMessages(0);
  EXPECT_EQ(segmentEndsReceived, 3);
}

TEST_F(EngineDmTest, NaturalSegmentEndPostsExactlyOnce) {
  StartEngine();
  std::string song = MakeFile("short.mid", FixtureMidi(0.3));
  ASSERT_EQ(LoadSlot(0, song.c_str()), 0);
  ASSERT_EQ(PlaySlot(0), 0);
  ASSERT_TRUE(WaitFor([] { return segmentEndsReceived >= 1; }));
  // The start and the end notification, both taken and freed.
  ASSERT_TRUE(WaitFor([] { return Freed() >= 2; }));
  testhooks::PumpMessages(0);
  EXPECT_EQ(segmentEndsReceived, 1);
  // The state stays in the slot after the end.
  EXPECT_NE(segmentSlots[0].segmentState, nullptr);
}

TEST_F(EngineDmTest, EarlyStopPostsNothing) {
  StartEngine();
  std::string song = MakeFile("long.mid", FixtureMidi(30));
  ASSERT_EQ(LoadSlot(0, song.c_str()), 0);
  ASSERT_EQ(PlaySlot(0), 0);
  EXPECT_EQ(StopAll(), S_OK);
  // The start and the abort notification.
  ASSERT_TRUE(WaitFor([] { return Freed() >= 2; }));
  testhooks::PumpMessages(0);
  EXPECT_EQ(segmentEndsReceived, 0);
}

TEST_F(EngineDmTest, ReplaceWhilePlayingPostsOnlyForTheLastNaturalEnd) {
  StartEngine();
  std::string longSong = MakeFile("long.mid", FixtureMidi(30));
  std::string shortSong = MakeFile("short.mid", FixtureMidi(0.3));
  ASSERT_EQ(LoadSlot(0, longSong.c_str()), 0);
  ASSERT_EQ(PlaySlot(0), 0);
  ASSERT_EQ(LoadSlot(0, shortSong.c_str()), 0);
  ASSERT_EQ(PlaySlot(0), 0);
  ASSERT_TRUE(WaitFor([] { return segmentEndsReceived >= 1; }));
  // Start and abort of the first, start and end of the second.
  ASSERT_TRUE(WaitFor([] { return Freed() >= 4; }));
  testhooks::PumpMessages(0);
  EXPECT_EQ(segmentEndsReceived, 1);
}

TEST_F(EngineDmTest, ThreadKeepsLoopingWithoutAnEvent) {
  // With no event the performance signals nothing; the thread still takes
  // what is queued, pass by pass.
  testhooks::FailNext("CreateEventA");
  StartEngine();
  EXPECT_EQ(notifyEvent, nullptr);
  testhooks::QueueNotification(DMUS_NOTIFICATION_SEGEND);
  ASSERT_TRUE(WaitFor([] { return segmentEndsReceived >= 1; }));
  DmShutdown();
  EXPECT_EQ(runState.load(), Stopped);
}

TEST_F(EngineDmTest, HandshakeStopsAnsweringThread) {
  StartEngine();
  DmShutdown();
  EXPECT_EQ(runState.load(), Stopped);
  // Nothing is posted once the thread is gone.
  int taken = testhooks::CallCount("GetNotificationPMsg");
  testhooks::PumpMessages(300);
  EXPECT_EQ(testhooks::CallCount("GetNotificationPMsg"), taken);
}

}  // namespace
