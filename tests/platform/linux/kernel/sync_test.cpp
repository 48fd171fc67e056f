// Events, waits, threads, sleeping, the tick count, the last error and the
// string helpers.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/testhooks.h"

namespace {

// Long enough never to run out on a loaded machine; a test that passes never
// waits this long.
const DWORD kPatience = 20000;

// Call counts and armed faults live in the test hooks, outside any test, so they are reset on both
// sides of each test. The exact counts checked below hold only if counting starts afresh.
class KernelSync : public ::testing::Test {
 protected:
  void SetUp() override { testhooks::ResetAll(); }
  void TearDown() override { testhooks::ResetAll(); }
};

// Each row is polled before and after signalling. With {FALSE, TRUE} the first poll takes the
// initial signal, the two SetEvent calls leave one, the next poll takes that, and the polls after
// it time out. A manual-reset event stays signalled through all of them.
TEST_F(KernelSync, AutoAndManualResetEvents) {
  struct Case {
    BOOL manual;
    BOOL initial;
    DWORD first;   // a poll before any SetEvent
    DWORD second;  // a poll after SetEvent and one poll
  };
  const Case cases[] = {
      {FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},
      {TRUE, FALSE, WAIT_TIMEOUT, WAIT_OBJECT_0},
      {TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},
  };
  for (const Case& c : cases) {
    HANDLE event = CreateEventA(NULL, c.manual, c.initial, NULL);
    ASSERT_NE(event, (HANDLE)NULL);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.first) << c.manual << c.initial;
    EXPECT_TRUE(SetEvent(event));
    EXPECT_TRUE(SetEvent(event));  // signalling twice stores one signal
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.second) << c.manual << c.initial;
    // The same outcome through a timed wait: an auto-reset event has to run out the 30 ms, a
    // manual-reset one returns at once.
    EXPECT_EQ(WaitForSingleObject(event, 30), c.second) << c.manual << c.initial;
    EXPECT_TRUE(CloseHandle(event));
  }
  EXPECT_EQ(testhooks::CallCount("CreateEventA"), 4);
  EXPECT_EQ(testhooks::CallCount("CloseHandle:Event"), 4);
}

TEST_F(KernelSync, WaitEndsWhenAnotherThreadSignals) {
  for (DWORD timeout : {kPatience, INFINITE}) {
    HANDLE event = CreateEventA(NULL, FALSE, FALSE, NULL);
    ASSERT_NE(event, (HANDLE)NULL);
    std::atomic<bool> waiting(false);
    // The flag and the short sleep make it likely that the main thread is already blocked when the
    // signal comes. If it is not, the event stores the signal and the wait still succeeds, so the
    // result does not depend on timing.
    std::thread signaller([&] {
      while (!waiting.load()) std::this_thread::yield();
      Sleep(20);
      SetEvent(event);
    });
    waiting.store(true);
    EXPECT_EQ(WaitForSingleObject(event, timeout), WAIT_OBJECT_0);
    // The lambda uses the event and the flag by reference, so the thread must be finished before
    // the handle is closed and the flag goes out of scope.
    signaller.join();
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // the wait took the signal
    EXPECT_TRUE(CloseHandle(event));
  }
}

TEST_F(KernelSync, AutoResetReleasesOneWaiterPerSignal) {
  HANDLE event = CreateEventA(NULL, FALSE, FALSE, NULL);
  ASSERT_NE(event, (HANDLE)NULL);
  std::atomic<int> released(0);
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; i++)
    waiters.emplace_back([&] {
      // Three of the four waits are meant to time out, so the limit is short here instead of
      // kPatience.
      if (WaitForSingleObject(event, 300) == WAIT_OBJECT_0) released++;
    });
  // The signal may come before any waiter is waiting; it is then stored for the first one to
  // arrive, and the count is still 1.
  SetEvent(event);
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(released.load(), 1);
  EXPECT_TRUE(CloseHandle(event));
}

TEST_F(KernelSync, ManualResetReleasesEveryWaiter) {
  HANDLE event = CreateEventA(NULL, TRUE, FALSE, NULL);
  ASSERT_NE(event, (HANDLE)NULL);
  std::atomic<int> released(0);
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; i++)
    waiters.emplace_back([&] {
      // No wait should run out here: the event stays signalled, so even a thread that starts after
      // SetEvent gets through.
      if (WaitForSingleObject(event, kPatience) == WAIT_OBJECT_0) released++;
    });
  SetEvent(event);
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(released.load(), 4);
  EXPECT_TRUE(CloseHandle(event));
}

TEST_F(KernelSync, NamedEventsAreSharedWithinTheProcess) {
  HANDLE first = CreateEventA(NULL, TRUE, FALSE, "sonrel-kernel-test-event");
  ASSERT_NE(first, (HANDLE)NULL);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
  // This call asks for an auto-reset event but gets another handle to the existing one, whose mode
  // stays manual-reset. Were it auto-reset, the wait on the first handle would use up the signal
  // and the wait on the second would time out.
  HANDLE second = CreateEventA(NULL, FALSE, FALSE, "sonrel-kernel-test-event");
  ASSERT_NE(second, (HANDLE)NULL);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  EXPECT_NE(first, second);
  SetEvent(second);
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);  // still the manual-reset event
  EXPECT_TRUE(CloseHandle(first));
  EXPECT_TRUE(CloseHandle(second));
  // With both handles closed the name is free again, so this is a new event: no
  // ERROR_ALREADY_EXISTS, and not signalled although the old one was left signalled.
  HANDLE fresh = CreateEventA(NULL, FALSE, FALSE, "sonrel-kernel-test-event");
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(fresh));
}

TEST_F(KernelSync, EventCallsOnBadHandles) {
  for (HANDLE bad : {(HANDLE)NULL, INVALID_HANDLE_VALUE, (HANDLE)(uintptr_t)0x7777}) {
    // Cleared first, so the code read after the wait can only come from that wait.
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(bad, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    // An infinite wait on a bad handle has to fail at once; if it blocked, the test would hang.
    EXPECT_EQ(WaitForSingleObject(bad, INFINITE), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(bad));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  }
  HANDLE event = CreateEventA(NULL, FALSE, FALSE, NULL);
  ASSERT_TRUE(CloseHandle(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
  EXPECT_FALSE(SetEvent(event));
}

TEST_F(KernelSync, CreateEventFaultGivesNoEvent) {
  testhooks::FailNext("CreateEventA");
  EXPECT_EQ(CreateEventA(NULL, FALSE, FALSE, NULL), (HANDLE)NULL);
  HANDLE event = CreateEventA(NULL, FALSE, FALSE, NULL);
  EXPECT_NE(event, (HANDLE)NULL);
  EXPECT_TRUE(CloseHandle(event));
  // The call that was made to fail is counted too, hence 2.
  EXPECT_EQ(testhooks::CallCount("CreateEventA"), 2);
}

// ranOn is a plain field: the routine writes it before signalling done, and the test reads it only
// after waiting on done.
struct ThreadProbe {
  HANDLE done;
  std::thread::id ranOn;
  std::atomic<int> runs{0};
};

void ProbeRoutine(void* argument) {
  ThreadProbe* probe = static_cast<ThreadProbe*>(argument);
  probe->ranOn = std::this_thread::get_id();
  // The default stack takes a working buffer of this size.
  volatile char scratch[256 * 1024];
  // Writing the first and the last byte through volatile makes the thread really reach across all
  // 256 KiB of its stack.
  scratch[0] = 1;
  scratch[sizeof scratch - 1] = scratch[0];
  probe->runs++;
  // Signalling comes last because the probe lives in the test's stack frame, and the test reads
  // the results as soon as its wait returns.
  SetEvent(probe->done);
}

TEST_F(KernelSync, BeginThreadRunsTheRoutineOnItsOwnThreadAndEnds) {
  ThreadProbe probe;
  probe.done = CreateEventA(NULL, FALSE, FALSE, NULL);
  ASSERT_NE(probe.done, (HANDLE)NULL);
  uintptr_t thread = _beginthread(ProbeRoutine, 0, &probe);
  ASSERT_NE(thread, (uintptr_t)-1);
  ASSERT_NE(thread, (uintptr_t)0);
  ASSERT_EQ(WaitForSingleObject(probe.done, kPatience), WAIT_OBJECT_0);
  EXPECT_EQ(probe.runs.load(), 1);
  EXPECT_NE(probe.ranOn, std::this_thread::get_id());
  // The thread's handle is signalled at its end and then released by the
  // thread itself, so a wait on it ends either way.
  DWORD ended = WaitForSingleObject((HANDLE)thread, kPatience);
  EXPECT_TRUE(ended == WAIT_OBJECT_0 || ended == WAIT_FAILED) << ended;
  // The handle is released at some moment after it is signalled, so it is polled for up to 2000
  // rounds until it is no longer valid.
  for (int i = 0; i < 2000 && WaitForSingleObject((HANDLE)thread, 0) != WAIT_FAILED; i++) Sleep(1);
  EXPECT_EQ(WaitForSingleObject((HANDLE)thread, 0), WAIT_FAILED);
  EXPECT_TRUE(CloseHandle(probe.done));
}

void CountRoutine(void* argument) {
  static_cast<std::atomic<int>*>(argument)->fetch_add(1);
}

TEST_F(KernelSync, ManyThreadsAllRun) {
  std::atomic<int> count(0);
  const int kThreads = 64;
  for (int i = 0; i < kThreads; i++) ASSERT_NE(_beginthread(CountRoutine, 0, &count), (uintptr_t)-1);
  for (int i = 0; i < 20000 && count.load() < kThreads; i++) Sleep(1);
  EXPECT_EQ(count.load(), kThreads);
}

TEST_F(KernelSync, BeginThreadFaultStartsNothing) {
  std::atomic<int> count(0);
  testhooks::FailNext("_beginthread");
  EXPECT_EQ(_beginthread(CountRoutine, 0, &count), (uintptr_t)-1);
  EXPECT_EQ(testhooks::CallCount("_beginthread"), 1);
  uintptr_t started = _beginthread(CountRoutine, 0, &count);
  ASSERT_NE(started, (uintptr_t)-1);
  for (int i = 0; i < 20000 && count.load() < 1; i++) Sleep(1);
  // Gives a thread wrongly started by the failed call time to raise the count to 2.
  Sleep(20);
  EXPECT_EQ(count.load(), 1);
}

TEST_F(KernelSync, TickCountNeverGoesBack) {
  DWORD previous = GetTickCount();
  for (int i = 0; i < 50; i++) {
    Sleep(1);
    DWORD now = GetTickCount();
    // The unsigned difference carries over a wrap: from 0xFFFFFFF0 to 0x10 it is 0x20. One step
    // back gives 0xFFFFFFFF and fails.
    EXPECT_LT((DWORD)(now - previous), 0x80000000u);  // no step backwards, even at a wrap
    previous = now;
  }
  Sleep(0);
}

TEST_F(KernelSync, LastErrorBelongsToEachThread) {
  SetLastError(ERROR_DISK_FULL);
  // Both start at 1, so a value the thread never stored cannot pass for ERROR_SUCCESS.
  DWORD seenThere = 1, afterSet = 1;
  std::thread other([&] {
    seenThere = GetLastError();
    SetLastError(ERROR_ACCESS_DENIED);
    afterSet = GetLastError();
  });
  other.join();
  EXPECT_EQ(seenThere, (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(afterSet, (DWORD)ERROR_ACCESS_DENIED);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_DISK_FULL);
}

TEST(KernelStrings, CopyAndLength) {
  struct Case {
    const char* text;
    int length;
  };
  // Lengths are in bytes: in the last row five bytes come before the double-byte character, then
  // its two and the four of ".mid", which makes 11.
  const Case cases[] = {{"", 0}, {"abc", 3}, {"Z:\\a\\\x83\x5C.mid", 11}};
  for (const Case& c : cases) {
    EXPECT_EQ(lstrlenA(c.text), c.length) << c.text;
    char copy[32];
    memset(copy, 'x', sizeof copy);
    EXPECT_EQ(lstrcpyA(copy, c.text), copy);
    EXPECT_STREQ(copy, c.text);
    EXPECT_EQ(copy[c.length + 1], 'x');  // nothing written past the NUL
  }
  EXPECT_EQ(lstrlenA(NULL), 0);
  char buffer[4] = "ab";
  EXPECT_EQ(lstrcpyA(buffer, NULL), (LPSTR)NULL);
  EXPECT_EQ(lstrcpyA(NULL, "ab"), (LPSTR)NULL);
}

}  // namespace
