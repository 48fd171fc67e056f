// Global memory and the fault registry.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/linux/plat_faults.h"
#include "platform/testhooks.h"

namespace {

// The sanitizers' allocators stop the process on a request they cannot
// meet, instead of returning null as the C library does.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const bool kSanitizedAllocator = true;
#else
const bool kSanitizedAllocator = false;
#endif

class KernelMemory : public ::testing::Test {
 protected:
  void SetUp() override { testhooks::ResetAll(); }
  void TearDown() override { testhooks::ResetAll(); }
};

TEST_F(KernelMemory, MoveableBlockIsZeroedAndKeepsItsAddress) {
  const size_t kSize = 0x52000;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kSize);
  ASSERT_NE(block, (HGLOBAL)NULL);
  unsigned char* data = static_cast<unsigned char*>(GlobalLock(block));
  ASSERT_NE(data, nullptr);
  size_t nonZero = 0;
  for (size_t i = 0; i < kSize; i++) nonZero += data[i] != 0;
  EXPECT_EQ(nonZero, 0u);
  memset(data, 0xA5, kSize);

  // Lock counting: each unlock but the last says the block is still locked.
  EXPECT_EQ(GlobalLock(block), data);
  EXPECT_EQ(GlobalLock(block), data);
  EXPECT_TRUE(GlobalUnlock(block));
  EXPECT_TRUE(GlobalUnlock(block));
  SetLastError(12345);
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_LOCKED);

  // Other allocations in between move nothing.
  std::vector<HGLOBAL> others;
  for (int i = 0; i < 16; i++) others.push_back(GlobalAlloc(GMEM_MOVEABLE, 4096 * (i + 1)));
  EXPECT_EQ(GlobalLock(block), data);
  EXPECT_EQ(data[0], 0xA5);
  EXPECT_EQ(data[kSize - 1], 0xA5);
  EXPECT_FALSE(GlobalUnlock(block));
  for (HGLOBAL other : others) EXPECT_EQ(GlobalFree(other), (HGLOBAL)NULL);
  EXPECT_EQ(GlobalFree(block), (HGLOBAL)NULL);

  // A freed handle is no handle.
  EXPECT_EQ(GlobalLock(block), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  EXPECT_EQ(GlobalFree(block), block);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
}

TEST_F(KernelMemory, FixedBlockIsItsOwnAddress) {
  HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 100);
  ASSERT_NE(block, (HGLOBAL)NULL);
  EXPECT_EQ(GlobalLock(block), (LPVOID)block);
  const unsigned char* bytes = static_cast<const unsigned char*>(block);
  for (int i = 0; i < 100; i++) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_TRUE(GlobalUnlock(block));
  EXPECT_EQ(GlobalFree(block), (HGLOBAL)NULL);
}

TEST_F(KernelMemory, BadHandles) {
  int local = 0;
  for (HGLOBAL bad : {(HGLOBAL)NULL, (HGLOBAL)&local, (HGLOBAL)(uintptr_t)0x10000004}) {
    EXPECT_EQ(GlobalLock(bad), nullptr);
    EXPECT_FALSE(GlobalUnlock(bad));
    EXPECT_EQ(GlobalFree(bad), bad);
  }
}

TEST_F(KernelMemory, AllocationFaultAndFailure) {
  testhooks::FailNext("GlobalAlloc");
  SetLastError(0);
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 0x52000), (HGLOBAL)NULL);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_ENOUGH_MEMORY);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 0x52000);
  EXPECT_NE(block, (HGLOBAL)NULL);
  EXPECT_EQ(GlobalFree(block), (HGLOBAL)NULL);
  EXPECT_EQ(testhooks::CallCount("GlobalAlloc"), 2);

  // More than the address space can give is refused, not crashed on.
  if (kSanitizedAllocator) return;
  SetLastError(0);
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (size_t)-1 / 2), (HGLOBAL)NULL);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_ENOUGH_MEMORY);
}

TEST_F(KernelMemory, FaultRegistryCountsAndFailsInOrder) {
  testhooks::FailNext("Init", 2);
  EXPECT_TRUE(plat_faults::ShouldFail(plat_faults::Fault::Init));
  plat_faults::Count(plat_faults::Fault::ReleasePerformance);
  EXPECT_TRUE(plat_faults::ShouldFail(plat_faults::Fault::Init));
  EXPECT_FALSE(plat_faults::ShouldFail(plat_faults::Fault::Init));
  EXPECT_FALSE(plat_faults::ShouldFail(plat_faults::Fault::AddPort));
  EXPECT_EQ(testhooks::CallCount("Init"), 3);
  EXPECT_EQ(testhooks::CallCount("Release:Performance"), 1);
  EXPECT_EQ(testhooks::CallCount("AddPort"), 1);
  const std::vector<std::string> expected = {"Init", "Release:Performance", "Init", "Init",
                                             "AddPort"};
  EXPECT_EQ(testhooks::CallLog(), expected);

  // A queued fault waits for its own function only, and a reset forgets it.
  testhooks::FailNext("GetLength");
  EXPECT_FALSE(plat_faults::ShouldFail(plat_faults::Fault::SetParamDownload));
  testhooks::ResetAll();
  EXPECT_FALSE(plat_faults::ShouldFail(plat_faults::Fault::GetLength));
  // It stays untaken, for the tear-down check.
  EXPECT_EQ(testhooks::TakeUntakenFaults(), (std::vector<std::pair<std::string, int>>{{"GetLength", 1}}));
  EXPECT_EQ(testhooks::CallLog(), std::vector<std::string>{"GetLength"});
  EXPECT_EQ(testhooks::CallCount("Init"), 0);
}

// A name that is no fault point ends the test at once: a mistyped fault
// would otherwise never fire, and a mistyped count would read 0.
TEST_F(KernelMemory, UnknownFaultNamesFailHard) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(testhooks::FailNext("Never"), "\"Never\" is no fault point");
  EXPECT_DEATH(testhooks::CallCount("Never"), "\"Never\" is no fault point");
  EXPECT_DEATH(testhooks::FailNext("CoCreateInstance:loader"), "no fault point");
}

// A failure queued and not taken is handed to the tear-down check (which
// fails the test) once, and forgotten.
TEST_F(KernelMemory, UntakenFaultsAreReportedOnce) {
  testhooks::FailNext("GlobalAlloc", 3);
  testhooks::FailNext("SetEndOfFile");
  EXPECT_TRUE(plat_faults::ShouldFail(plat_faults::Fault::GlobalAlloc));
  using Untaken = std::vector<std::pair<std::string, int>>;
  EXPECT_EQ(testhooks::TakeUntakenFaults(), (Untaken{{"GlobalAlloc", 2}, {"SetEndOfFile", 1}}));
  EXPECT_EQ(testhooks::TakeUntakenFaults(), Untaken{});
  EXPECT_FALSE(plat_faults::ShouldFail(plat_faults::Fault::GlobalAlloc));
}

// Run only by the next test, in a process of its own (hence disabled): it
// queues a fault that no call takes and one that a call takes.
TEST_F(KernelMemory, DISABLED_LeavesAFaultUntaken) {
  testhooks::FailNext("SetParam:Download");
  testhooks::FailNext("GlobalAlloc");
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 16), (HGLOBAL)NULL);
}

// The tear-down check fails a test that left a queued fault untaken, and
// names it; the fault taken is not named.
TEST_F(KernelMemory, UntakenFaultFailsItsTest) {
  std::string command = "/proc/" + std::to_string(getpid()) +
                        "/exe --gtest_also_run_disabled_tests"
                        " --gtest_filter=KernelMemory.DISABLED_LeavesAFaultUntaken 2>&1";
  FILE* child = popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  std::string output;
  char chunk[512];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, child)) > 0) output.append(chunk, got);
  int status = pclose(child);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_NE(WEXITSTATUS(status), 0) << output;
  EXPECT_NE(output.find("queued 1 failure(s) of \"SetParam:Download\" that no call took"),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("\"GlobalAlloc\" that no call took"), std::string::npos) << output;
  EXPECT_NE(output.find("[  FAILED  ] KernelMemory.DISABLED_LeavesAFaultUntaken"), std::string::npos)
      << output;
}

TEST_F(KernelMemory, FaultRegistryIsThreadSafe) {
  const int kThreads = 8, kCalls = 2000, kFaults = 150;
  testhooks::FailNext("PlaySegment", kFaults);
  std::atomic<int> failed(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&] {
      for (int i = 0; i < kCalls; i++) {
        if (plat_faults::ShouldFail(plat_faults::Fault::PlaySegment)) failed++;
        plat_faults::Count(plat_faults::Fault::Stop);
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failed.load(), kFaults);
  EXPECT_EQ(testhooks::CallCount("PlaySegment"), kThreads * kCalls);
  EXPECT_EQ(testhooks::CallCount("Stop"), kThreads * kCalls);
  EXPECT_EQ(testhooks::CallLog().size(), (size_t)(2 * kThreads * kCalls));
}

}  // namespace
