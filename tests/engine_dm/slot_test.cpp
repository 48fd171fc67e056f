// The segment slots: the header and size checks of LoadSlot, the offset
// cycling in the block, the failure table, the bad indices, and playing,
// stopping, unloading and the master volume.
#include <limits.h>

#include "tests/engine_dm/dm_fixture.h"

namespace {

int Calls(const char* name) { return testhooks::CallCount(name); }

// Lays head over the first bytes of rest, so the total length stays that of rest: a 4-byte head on
// a 64-byte rest gives 64 bytes. The position passed to substr is capped because substr throws
// when it lies past the end; a head longer than rest comes back alone.
std::string WithHead(const std::string& head, const std::string& rest) {
  return head + rest.substr(head.size() < rest.size() ? head.size() : rest.size());
}

// One file image and what LoadSlot makes of it. Result and reachesLoader are separate because a
// file can pass the header check and still fail in the loader, which also gives 2.
struct HeaderCase {
  const char* name;
  std::string bytes;
  int result;
  bool reachesLoader;  // GetObject is asked for a segment
};

// Literals with zero bytes pass their length to std::string; without it the string would end at
// the first zero, right after MThd, and the case would test a 4-byte head instead.
std::vector<HeaderCase> HeaderCases() {
  std::string good = FixtureMidi(0.5);
  return {
      {"Format0", FixtureMidi(0.5, 0), 0, true},
      {"Format1", FixtureMidi(0.5, 1), 0, true},
      {"Format2", FixtureMidi(0.5, 2), 2, false},
      {"FormatHighByte", WithHead(std::string("MThd\x00\x00\x00\x06\x01\x00", 10), good), 2, false},
      {"ChunkLength7", WithHead(std::string("MThd\x00\x00\x00\x07", 8), good), 2, false},
      {"ChunkLengthHighByte", WithHead(std::string("MThd\x01\x00\x00\x06", 8), good), 2, false},
      {"LowerCaseType", WithHead("mthd", good), 2, false},
      {"TrackChunkFirst", WithHead("MTrk", good), 2, false},
      {"RiffWrapper", WithHead("RIFF", good), 2, false},
      {"Empty", "", 2, false},
      {"OneByte", "M", 2, false},
      {"NineBytes", std::string("MThd\x00\x00\x00\x06\x00", 9), 2, false},
      // The header alone passes; the loader refuses an image with no track.
      {"TenBytesOnly", std::string("MThd\x00\x00\x00\x06\x00\x00", 10), 2, true},
      {"HeaderThenGarbage", WithHead(std::string("MThd\x00\x00\x00\x06\x00\x01", 10),
                                     std::string(64, '\xEE')), 2, true},
  };
}

// GoogleTest finds this by the argument's type, so it must stay in the namespace of HeaderCase. It
// makes failures print the case name.
void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.name; }

class EngineDmHeaderTable : public EngineDmTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(EngineDmHeaderTable, HeaderDecidesTheLoad) {
  const HeaderCase& c = GetParam();
  StartEngine();
  std::string path = MakeFile("song.mid", c.bytes);
  EXPECT_EQ(LoadSlot(0, path.c_str()), c.result);
  // The loader records one image for each file handed to it, so the count tells a refusal by the
  // header check (0) from one by the loader (1).
  EXPECT_EQ(testhooks::LoaderImages().size(), c.reachesLoader ? 1u : 0u);
  EXPECT_EQ(segmentSlots[0].segment != nullptr, c.result == 0);
  // The block stays once allocated, whatever the file held.
  EXPECT_NE(segmentSlots[0].block, nullptr);
  // The slot was blank, so the load read at offset 0 and stays there, whether it succeeded or not.
  // Only a load over a held segment moves the offset on.
  EXPECT_EQ(segmentSlots[0].offset, 0);
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(EngineDmHeaders, EngineDmHeaderTable, ::testing::ValuesIn(HeaderCases()),
                         [](const ::testing::TestParamInfo<HeaderCase>& info) {
                           return std::string(info.param.name);
                         });

// The block is not cleared between loads. A header check that ignored how many bytes were really
// read would find the rest of the good header behind a short file and accept it.
TEST_F(EngineDmTest, ShortFileIsNotJudgedByAnEarlierFilesBytes) {
  StartEngine();
  std::string good = MakeFile("good.mid", FixtureMidi(0.5));
  ASSERT_EQ(LoadSlot(0, good.c_str()), 0);
  ASSERT_EQ(UnloadSlot(0), 0);  // blank: the next load reads at the same offset
  // The last entry is one byte short of the ten that the header check needs. The missing tenth
  // byte still lies in the block from good.mid, which makes this the closest miss.
  const std::string shortFiles[] = {"", "MThd", std::string("MThd\x00\x00\x00\x06\x00", 9)};
  for (const std::string& bytes : shortFiles) {
    std::string path = MakeFile("short.mid", bytes);
    EXPECT_EQ(LoadSlot(0, path.c_str()), 2) << bytes.size();
    EXPECT_EQ(segmentSlots[0].segment, nullptr);
  }
  // The earlier file's header still lies in the block, but no short file
  // reached the loader on its strength.
  EXPECT_EQ(testhooks::LoaderImages().size(), 1u);
}

struct SizeCase {
  size_t size;
  int result;
};
void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.size << " bytes"; }

class EngineDmSizeTable : public EngineDmTest, public ::testing::WithParamInterface<SizeCase> {};

// A song is loaded and playing first, so that a refusal can be shown to leave it alone. The limit
// itself is refused: MIDI_FILE_LIMIT - 1 bytes load, MIDI_FILE_LIMIT bytes give 3.
TEST_P(EngineDmSizeTable, SizeLimit) {
  StartEngine();
  std::string before = MakeFile("before.mid", FixtureMidi(30));
  ASSERT_EQ(LoadSlot(0, before.c_str()), 0);
  ASSERT_EQ(PlaySlot(0), 0);
  IDirectMusicSegment* loaded = segmentSlots[0].segment;
  // Counted after the first load and play, so that only what the big file causes is compared.
  int stops = Calls("Stop");

  std::string path = MakeFile("big.mid", MidiBytesOfSize(GetParam().size));
  EXPECT_EQ(LoadSlot(0, path.c_str()), GetParam().result);
  if (GetParam().result == 3) {
    // Refused before anything was touched: the song plays on.
    EXPECT_EQ(segmentSlots[0].segment, loaded);
    EXPECT_EQ(segmentSlots[0].offset, 0);
    EXPECT_EQ(Calls("Stop"), stops);
    EXPECT_EQ(testhooks::LoaderImages().size(), 1u);
  } else {
    EXPECT_NE(segmentSlots[0].segment, nullptr);
    // The slot held a segment, so the new file goes one byte further into the same block.
    EXPECT_EQ(segmentSlots[0].offset, 1);
    ASSERT_EQ(testhooks::LoaderImages().size(), 2u);
    // The whole file lies in the block from its offset on.
    const uint8_t* image = testhooks::LoaderImages()[1];
    EXPECT_EQ(image, segmentSlots[0].blockData + 1);
    EXPECT_EQ(image[GetParam().size - 1], 0x00);  // the end of track's last byte
    EXPECT_EQ(PlaySlot(0), 0);
  }
}

// The last size exceeds the whole block, so it must be turned away before any read into the block.
INSTANTIATE_TEST_SUITE_P(EngineDmSizes, EngineDmSizeTable,
                         ::testing::Values(SizeCase{100000, 0}, SizeCase{MIDI_FILE_LIMIT - 1, 0},
                                           SizeCase{MIDI_FILE_LIMIT, 3},
                                           SizeCase{MIDI_FILE_LIMIT + 1, 3},
                                           SizeCase{SLOT_BLOCK_SIZE + 4096, 3}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) {
                           return "Bytes" + std::to_string(info.param.size);
                         });

TEST_F(EngineDmTest, LargestFileFitsAtTheLargestOffset) {
  StartEngine();
  std::string small = MakeFile("small.mid", FixtureMidi(0.2));
  ASSERT_EQ(LoadSlot(0, small.c_str()), 0);
  // The first load sits at offset 0 and each of these moves it by one, ending at MAX_SLOT_OFFSET -
  // 1. The largest file then takes the last step to MAX_SLOT_OFFSET.
  for (int i = 1; i <= MAX_SLOT_OFFSET - 1; i++) ASSERT_EQ(LoadSlot(0, small.c_str()), 0);
  ASSERT_EQ(segmentSlots[0].offset, MAX_SLOT_OFFSET - 1);
  std::string largest = MakeFile("largest.mid", MidiBytesOfSize(MIDI_FILE_LIMIT - 1));
  ASSERT_EQ(LoadSlot(0, largest.c_str()), 0);
  EXPECT_EQ(segmentSlots[0].offset, MAX_SLOT_OFFSET);
  EXPECT_EQ(testhooks::LoaderImages().back(), segmentSlots[0].blockData + MAX_SLOT_OFFSET);
  // The worst case for space: the largest accepted file, starting at the highest offset, must
  // still end inside the block. Raising either constant means checking the block size as well.
  EXPECT_LE(MAX_SLOT_OFFSET + MIDI_FILE_LIMIT - 1, SLOT_BLOCK_SIZE);
}

TEST_F(EngineDmTest, OffsetCyclesThroughTheBlockAndWraps) {
  StartEngine();
  std::string song = MakeFile("a.mid", FixtureMidi(0.2));
  const int loads = MAX_SLOT_OFFSET + 4;  // past the wrap
  for (int i = 0; i < loads; i++) ASSERT_EQ(LoadSlot(0, song.c_str()), 0) << i;
  std::vector<long> offsets = ImageOffsets(0);
  ASSERT_EQ((int)offsets.size(), loads);
  for (int i = 0; i < loads; i++) {
    // Offsets run from 0 to MAX_SLOT_OFFSET inclusive, so a cycle has MAX_SLOT_OFFSET + 1 loads.
    // Load MAX_SLOT_OFFSET + 1 is back at 0.
    long expected = i <= MAX_SLOT_OFFSET ? i : i - (MAX_SLOT_OFFSET + 1);
    ASSERT_EQ(offsets[i], expected) << "load " << i;
  }
  // The last load has index MAX_SLOT_OFFSET + 3, and taking off one cycle of MAX_SLOT_OFFSET + 1
  // leaves 2.
  EXPECT_EQ(segmentSlots[0].offset, 2);
  // One block for all of it.
  EXPECT_EQ(Calls("GlobalAlloc"), 1);
}

// Unlike a file that is too large, a bad header is noticed only after the file was read into the
// block. By then the old segment has been given up and the offset has moved from 1 to 2.
TEST_F(EngineDmTest, FailedHeaderOnOccupiedSlotKeepsItsOffsetForTheNextLoad) {
  StartEngine();
  std::string good = MakeFile("good.mid", FixtureMidi(30));
  std::string bad = MakeFile("bad.mid", FixtureMidi(0.5, 2));
  ASSERT_EQ(LoadSlot(0, good.c_str()), 0);  // offset 0
  ASSERT_EQ(LoadSlot(0, good.c_str()), 0);  // offset 1
  ASSERT_EQ(PlaySlot(0), 0);
  int stops = Calls("Stop");
  EXPECT_EQ(LoadSlot(0, bad.c_str()), 2);  // read at offset 2
  // The old song was unloaded (its playback stopped) and nothing replaced it.
  EXPECT_GT(Calls("Stop"), stops);
  EXPECT_EQ(segmentSlots[0].segment, nullptr);
  EXPECT_EQ(segmentSlots[0].segmentState, nullptr);
  EXPECT_EQ(segmentSlots[0].offset, 2);
  EXPECT_EQ(PlaySlot(0), 1);
  ASSERT_EQ(LoadSlot(0, good.c_str()), 0);
  // The slot was empty, so the good file reused offset 2. The bad file read there left no entry,
  // since it never reached the loader.
  EXPECT_EQ(ImageOffsets(0), (std::vector<long>{0, 1, 2}));
  ASSERT_EQ(LoadSlot(0, good.c_str()), 0);
  EXPECT_EQ(segmentSlots[0].offset, 3);
}

// What the slot holds after the failed load: nothing, the very segment it held before, or the
// newly loaded one, which stays although LoadSlot reported a failure.
enum After { kNoSegment, kOldSegment, kNewSegment };

struct FailureCase {
  const char* name;
  const char* fault;  // "" when the file itself fails
  bool preload;       // a song is in the slot before
  bool missingFile;
  int result;
  After after;
  bool blockAfter;
};

// The rows differ in how far the load gets. A missing file is noticed before the old song is
// dropped and before a block is allocated; a loader refusal comes after both; the last three fail
// once the new segment is in the slot. The allocation row needs a blank slot, as a used one keeps
// its block and allocates no other.
const FailureCase kFailureCases[] = {
    {"MissingFileKeepsOldSong", "", true, true, 2, kOldSegment, true},
    {"MissingFileOnNewSlot", "", false, true, 2, kNoSegment, false},
    {"AllocationFails", "GlobalAlloc", false, false, 2, kNoSegment, false},
    {"LoaderRefusesNewSlot", "GetObject", false, false, 2, kNoSegment, true},
    {"LoaderRefusesOccupiedSlot", "GetObject", true, false, 2, kNoSegment, true},
    {"MidiModeFails", "SetParam:StandardMIDIFile", true, false, 2, kNewSegment, true},
    {"DownloadFails", "SetParam:Download", true, false, 2, kNewSegment, true},
    {"LengthFails", "GetLength", false, false, 2, kNewSegment, true},
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class EngineDmFailureTable : public EngineDmTest,
                             public ::testing::WithParamInterface<FailureCase> {};

TEST_P(EngineDmFailureTable, SlotAfterFailedLoad) {
  const FailureCase& c = GetParam();
  StartEngine();
  std::string song = MakeFile("song.mid", FixtureMidi(0.5));
  IDirectMusicSegment* old = nullptr;
  if (c.preload) {
    ASSERT_EQ(LoadSlot(0, song.c_str()), 0);
    old = segmentSlots[0].segment;
  }
  std::string path = c.missingFile ? WindowsPath(dir + "/missing.mid") : song;
  // Armed after the preload, which would otherwise use up the fault. It strikes once, so the loads
  // at the end of the test succeed.
  if (c.fault[0]) testhooks::FailNext(c.fault);
  EXPECT_EQ(LoadSlot(0, path.c_str()), c.result);
  switch (c.after) {
    case kNoSegment:
      EXPECT_EQ(segmentSlots[0].segment, nullptr);
      EXPECT_EQ(PlaySlot(0), 1);
      break;
    case kOldSegment:
      EXPECT_EQ(segmentSlots[0].segment, old);
      break;
    // Only checked for not being null: a new segment could get the address of the released one, so
    // comparing it with the old pointer would prove nothing.
    case kNewSegment:
      EXPECT_NE(segmentSlots[0].segment, nullptr);
      // A segment that failed its preparation still plays.
      EXPECT_EQ(PlaySlot(0), 0);
      break;
  }
  EXPECT_EQ(segmentSlots[0].block != nullptr, c.blockAfter);
  // The file was closed on every path: the exclusive open succeeds again.
  std::string next = MakeFile("next.mid", FixtureMidi(0.5));
  if (!c.missingFile) {
    EXPECT_EQ(LoadSlot(0, song.c_str()), 0);
  }
  EXPECT_EQ(LoadSlot(0, next.c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(EngineDmFailures, EngineDmFailureTable, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(EngineDmTest, BadSlotIndices) {
  StartEngine();
  std::string song = MakeFile("song.mid", FixtureMidi(30));
  ASSERT_EQ(LoadSlot(0, song.c_str()), 0);
  ASSERT_EQ(PlaySlot(0), 0);
  int stops = Calls("Stop");
  // Slot 4 is the last valid index, so -1 and 5 are the nearest misses on either side.
  const int outside[] = {-1, 5, 6, 1000, INT_MIN, INT_MAX};
  for (int slot : outside) {
    EXPECT_EQ(LoadSlot(slot, song.c_str()), 1) << slot;
    EXPECT_EQ(PlaySlot(slot), 1) << slot;
  }
  // Negative values are left out because UnloadSlot takes them to mean all slots and returns 0.
  const int above[] = {5, 6, 1000, INT_MAX};
  for (int slot : above) EXPECT_EQ(UnloadSlot(slot), 1) << slot;
  // Nothing was stopped, loaded or touched.
  EXPECT_EQ(Calls("Stop"), stops);
  EXPECT_EQ(testhooks::LoaderImages().size(), 1u);
  EXPECT_NE(segmentSlots[0].segmentState, nullptr);
  for (int i = 1; i < SLOT_COUNT; i++) EXPECT_EQ(segmentSlots[i].block, nullptr);
}

// PlaySlot must find the slot empty before it stops anything, or a request for an empty slot would
// silence the song playing from slot 0.
TEST_F(EngineDmTest, PlaySlotWithoutSegmentStopsNothing) {
  StartEngine();
  std::string song = MakeFile("song.mid", FixtureMidi(30));
  ASSERT_EQ(LoadSlot(0, song.c_str()), 0);
  ASSERT_EQ(PlaySlot(0), 0);
  int stops = Calls("Stop");
  int plays = Calls("PlaySegment");
  for (int slot = 1; slot < SLOT_COUNT; slot++) EXPECT_EQ(PlaySlot(slot), 1) << slot;
  EXPECT_EQ(Calls("Stop"), stops);
  EXPECT_EQ(Calls("PlaySegment"), plays);
}

TEST_F(EngineDmTest, EveryNegativeSlotUnloadsAllAndKeepsBlocks) {
  StartEngine();
  std::string song = MakeFile("song.mid", FixtureMidi(30));
  for (int round = 0; round < 2; round++) {
    int slot = round == 0 ? -1 : INT_MIN;
    ASSERT_EQ(LoadSlot(0, song.c_str()), 0);
    ASSERT_EQ(LoadSlot(4, song.c_str()), 0);
    ASSERT_EQ(PlaySlot(4), 0);
    int stops = Calls("Stop");
    EXPECT_EQ(UnloadSlot(slot), 0);
    // One stop covers the whole performance, so two loaded slots still add just 1 to the count.
    EXPECT_EQ(Calls("Stop"), stops + 1);
    for (int i = 0; i < SLOT_COUNT; i++) {
      EXPECT_EQ(segmentSlots[i].segment, nullptr) << i;
      EXPECT_EQ(segmentSlots[i].segmentState, nullptr) << i;
    }
    EXPECT_NE(segmentSlots[0].block, nullptr);
    EXPECT_NE(segmentSlots[4].block, nullptr);
    EXPECT_EQ(segmentSlots[2].block, nullptr);
  }
  // Blank slots reload at the offset they had.
  EXPECT_EQ(segmentSlots[0].offset, 0);
}

// Slot 2 is not the one playing, yet unloading it stops slot 0's song too. Slot 0 keeps its
// segment and state, so a state that is not null does not mean that the song is still sounding.
TEST_F(EngineDmTest, UnloadOfOneSlotStopsEverything) {
  StartEngine();
  std::string song = MakeFile("song.mid", FixtureMidi(30));
  ASSERT_EQ(LoadSlot(0, song.c_str()), 0);
  ASSERT_EQ(LoadSlot(2, song.c_str()), 0);
  ASSERT_EQ(PlaySlot(0), 0);
  int stops = Calls("Stop");
  EXPECT_EQ(UnloadSlot(2), 0);
  EXPECT_EQ(Calls("Stop"), stops + 1);
  EXPECT_EQ(segmentSlots[2].segment, nullptr);
  EXPECT_NE(segmentSlots[0].segment, nullptr);
  EXPECT_NE(segmentSlots[0].segmentState, nullptr);
}

TEST_F(EngineDmTest, SlotsKeepBlocksOfTheirOwn) {
  StartEngine();
  std::string song = MakeFile("song.mid", FixtureMidi(0.5));
  for (int slot = 0; slot < SLOT_COUNT; slot++) ASSERT_EQ(LoadSlot(slot, song.c_str()), 0);
  for (int slot = 0; slot < SLOT_COUNT; slot++) {
    for (int other = slot + 1; other < SLOT_COUNT; other++) {
      long apart = segmentSlots[other].blockData - segmentSlots[slot].blockData;
      // The blocks may lie in memory in either order, hence the absolute distance. A full block
      // size between two starts means that they do not overlap.
      EXPECT_GE(labs(apart), (long)SLOT_BLOCK_SIZE);
    }
    // Slots were loaded in index order, so image number and slot number match, and each first load
    // sits at offset 0.
    EXPECT_EQ(testhooks::LoaderImages()[slot], segmentSlots[slot].blockData);
  }
  EXPECT_EQ(Calls("GlobalAlloc"), SLOT_COUNT);
}

TEST_F(EngineDmTest, StopAllThenPlayStartsTheSameSongAgain) {
  StartEngine();
  std::string song = MakeFile("song.mid", FixtureMidi(30));
  ASSERT_EQ(LoadSlot(0, song.c_str()), 0);
  ASSERT_EQ(PlaySlot(0), 0);
  IDirectMusicSegment* segment = segmentSlots[0].segment;
  EXPECT_EQ(StopAll(), S_OK);
  // The slot keeps its segment and its state.
  EXPECT_EQ(segmentSlots[0].segment, segment);
  EXPECT_NE(segmentSlots[0].segmentState, nullptr);
  // Counted after StopAll, so the one further release belongs to PlaySlot, which drops the old
  // state when it stores the new one.
  int statesReleased = Calls("Release:SegmentState");
  EXPECT_EQ(PlaySlot(0), 0);
  EXPECT_EQ(Calls("Release:SegmentState"), statesReleased + 1);
  EXPECT_EQ(Calls("PlaySegment"), 2);
  EXPECT_EQ(testhooks::LoaderImages().size(), 1u);
  EXPECT_EQ(segmentSlots[0].offset, 0);
}

// Each volume must reach the performance unchanged, with no clamping of these values. A failed
// call gives 1, but after the shutdown the function returns 0 without calling the performance at
// all.
TEST_F(EngineDmTest, MasterVolume) {
  StartEngine();
  const int32_t volumes[] = {250, 0, -1200, -20000, 2000};
  for (int32_t volume : volumes) {
    EXPECT_EQ(SetMasterVolume(volume), 0);
    EXPECT_EQ(testhooks::PerformanceMasterVolume(), volume);
  }
  testhooks::FailNext("SetGlobalParam");
  EXPECT_EQ(SetMasterVolume(100), 1);
  DmShutdown();
  int calls = Calls("SetGlobalParam");
  EXPECT_EQ(SetMasterVolume(100), 0);
  EXPECT_EQ(Calls("SetGlobalParam"), calls);
}

// StartEngine is left out on purpose. LoadSlot and PlaySlot report their usual failures, while
// unloading and stopping count as done, and no block is allocated for a load that cannot finish.
TEST_F(EngineDmTest, SlotOperationsWithoutPerformanceDoNothing) {
  std::string song = MakeFile("song.mid", FixtureMidi(0.5));
  EXPECT_EQ(LoadSlot(0, song.c_str()), 2);
  EXPECT_EQ(PlaySlot(0), 1);
  EXPECT_EQ(UnloadSlot(-1), 0);
  EXPECT_EQ(StopAll(), S_OK);
  EXPECT_EQ(segmentSlots[0].block, nullptr);
  EXPECT_EQ(Calls("Stop"), 0);
}

}  // namespace
