// sonrel_list on a slow disk: a FUSE pass-through (slow_fs) that waits
// 10 ms before every operation. A save of a full list, over an old one or
// to a new name, and the OPEN of one cost a handful of operations, not one
// per entry; the window answers while the save runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "list_editor/editor_state.h"
#include "tests/support/child_process.h"
#include "tests/support/editor_fixture.h"
#include "tests/system/faults/fault_support.h"
#include "tests/system/faults/save_rows.h"

namespace {

const int kDelayMs = 10;
// A handful, whatever the list holds: 512 entries must not mean 512 calls.
const long kHandful = 40;
// How long the window may take to answer while the save runs: a generous
// bound against a window that waits for the disk (the save takes several
// times this), not a measure of speed (the bench has that).
const double kAnswerBoundSeconds = 0.25;

class SlowDiskTest : public EditorTest {
 protected:
  SlowDiskTest() : EditorTest("slow-disk") {}

  void SetUp() override {
    EditorTest::SetUp();
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse we may open";
    source = dir + "/source";
    mountPoint = dir + "/slow";
    counter = dir + "/operations";
    ASSERT_EQ(mkdir(source.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
    struct stat outside;
    ASSERT_EQ(stat(dir.c_str(), &outside), 0);
    daemon = SpawnLoggedChild({SLOW_FS, source, mountPoint, std::to_string(kDelayMs), counter},
                              EnvironmentWithout({}), dir + "/slow_fs.log", true);
    ASSERT_GT(daemon, 0);
    for (int wait = 0; wait < 500; wait++) {
      struct stat inside;
      if (stat(mountPoint.c_str(), &inside) == 0 && inside.st_dev != outside.st_dev) {
        mounted = true;
        break;
      }
      if (ExitWithin(daemon, 0.01) >= 0) break;
    }
    if (!mounted) GTEST_SKIP() << "the slow file system did not mount (see " << dir << "/slow_fs.log)";
  }

  void TearDown() override {
    if (mounted) {
      if (umount2(mountPoint.c_str(), MNT_DETACH) != 0) {
        pid_t helper = SpawnChild({"fusermount3", "-u", "-z", mountPoint}, EnvironmentWithout({}), -1, true);
        if (helper > 0) WaitExit(helper, 10);
      }
    }
    if (daemon > 0 && WaitExit(daemon, 10) < 0) kill(daemon, SIGKILL);
    EditorTest::TearDown();
  }

  long Operations() {
    std::ifstream in(counter, std::ios::binary);
    uint64_t count = 0;
    in.read(reinterpret_cast<char*>(&count), sizeof count);
    return (long)count;
  }

  void FillFullList() {
    for (int row = 0; row < EDITOR_ROWS; row++) {
      std::string path = SaveRow(row);
      memcpy(EditorTable[row], path.c_str(), path.size() + 1);
    }
  }

  // Presses OK with `name` of the slow disk while another thread asks the
  // window for an answer every few milliseconds; the longest wait for one.
  double SaveWhileProbing(const std::string& name) {
    std::atomic<bool> saving(true);
    std::atomic<bool> proberDone(false);
    double longest = 0;
    int probes = 0;
    HWND window = mainWindow;
    std::thread prober([&] {
      while (saving.load()) {
        auto start = std::chrono::steady_clock::now();
        SendMessageA(window, WM_NULL, 0, 0);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (saving.load()) {
          longest = std::max(longest, took);
          probes++;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      proberDone.store(true);
    });
    {
      HangGuard guard("a save on the slow disk", 60);
      Save(mountPoint + "/" + name);
    }
    saving.store(false);
    // A probe sent as the save ended waits for this thread to answer it.
    while (!proberDone.load()) {
      MSG message;
      while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    prober.join();
    printf("save of %s: %d answers, the longest after %.1f ms\n", name.c_str(), probes,
           longest * 1000);
    return longest;
  }

  std::string source, mountPoint, counter;
  pid_t daemon = -1;
  bool mounted = false;
};

struct DiskCase {
  const char* name;
  bool oldList;
};
const DiskCase kDiskCases[] = {{"OverAnOldList", true}, {"ToANewName", false}};

class SlowDiskSaveTest : public SlowDiskTest, public ::testing::WithParamInterface<DiskCase> {};

TEST_P(SlowDiskSaveTest, AFullListCostsAHandfulOfOperationsAndTheWindowAnswers) {
  // A list of one entry first: what a save costs whatever it holds.
  std::string one = SaveRow(0);
  memcpy(EditorTable[0], one.c_str(), one.size() + 1);
  if (GetParam().oldList) WriteHostFile(source + "/one.snl", SaveListBytes(EDITOR_ROWS));
  long before = Operations();
  Save(mountPoint + "/one.snl");
  long oneCost = Operations() - before;
  ASSERT_EQ(HostFileBytes(source + "/one.snl"), SaveListBytes(1));
  ASSERT_EQ(unlink((source + "/one.snl").c_str()), 0);

  FillFullList();
  if (GetParam().oldList) WriteHostFile(source + "/list.snl", SaveListBytes(EDITOR_ROWS));
  // Through a list of another length, so that the new bytes are told apart.
  EditorTable[EDITOR_ROWS - 1][0] = 0;
  size_t boxesBefore = testhooks::MessageBoxesShown().size();
  before = Operations();
  double longest = SaveWhileProbing("list.snl");
  long cost = Operations() - before;
  printf("save of one entry: %ld operations; of a full list: %ld\n", oneCost, cost);
  // The new list's bytes may take a second write call; no more.
  EXPECT_LE(cost, oneCost + 1);
  std::vector<testhooks::MessageBoxRecord> boxes = testhooks::MessageBoxesShown();
  // Only the question whether to replace the old list.
  EXPECT_EQ(boxes.size() - boxesBefore, GetParam().oldList ? 1u : 0u);
  for (size_t i = boxesBefore; i < boxes.size(); i++) EXPECT_NE(boxes[i].caption, "File Error");
  std::string bytes;
  ASSERT_TRUE(ReadHostFile(source + "/list.snl", &bytes));
  EXPECT_EQ(bytes, SaveListBytes(EDITOR_ROWS - 1));
  EXPECT_LE(cost, kHandful);
  EXPECT_LT(longest, kAnswerBoundSeconds);
  EXPECT_EQ(DirectoryNames(source), std::vector<std::string>{"list.snl"});
}

INSTANTIATE_TEST_SUITE_P(Faults, SlowDiskSaveTest, ::testing::ValuesIn(kDiskCases),
                         [](const ::testing::TestParamInfo<DiskCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(SlowDiskTest, OpenOfAFullListCostsAHandfulOfOperations) {
  WriteHostFile(source + "/list.snl", SaveListBytes(EDITOR_ROWS));
  long before = Operations();
  testhooks::QueueDialogFile(WindowsPath(mountPoint + "/list.snl"));
  {
    HangGuard guard("OPEN on the slow disk", 60);
    Press(ID_OPEN);
  }
  long cost = Operations() - before;
  printf("open of a full list: %ld operations\n", cost);
  EXPECT_EQ(Rows().size(), (size_t)EDITOR_ROWS);
  EXPECT_EQ(Rows()[EDITOR_ROWS - 1], SaveRow(EDITOR_ROWS - 1));
  EXPECT_LE(cost, kHandful);
}

}  // namespace
