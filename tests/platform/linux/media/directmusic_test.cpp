// COM, DirectSound and the DirectMusic performance, loader and segments as
// sonrel_dm's engine calls them, notifications included.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "platform/testhooks.h"
#include "smf_writer/smf_writer.h"
#include "tests/platform/linux/media/media_test_support.h"

using namespace media_test;

namespace {

const DWORD kInproc = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
// The dwSize that Describe fills in. The loader accepts this value as well as the structure's own
// size in this build, and one test below tries both.
const DWORD kDescriptorSize32 = 848;
// What CoCreateInstance returns on a thread that has not called CoInitialize; ComIsPerThread
// checks it.
const HRESULT kCoNotInitialized = (HRESULT)0x800401F0;

// Gives each test a working set of objects: a DirectSound object, COM started on the test's
// thread, an initialised performance registered for segment notifications, a loader, and an event
// that the performance signals when a notification is queued. Tests usually go through Load, Play
// and Collect, and compare the collected options with the exact list they expect.
class DirectMusic : public testing::Test {
 protected:
  void SetUp() override {
    testhooks::ResetAll();
    window_ = NotifyWindow();
    // The sound object comes first because the performance's Init is given it and refuses a null
    // one. CoInitialize in turn has to come before anything is made with CoCreateInstance.
    ASSERT_EQ(DirectSoundCreate(nullptr, &directSound_, nullptr), DS_OK);
    ASSERT_EQ(directSound_->SetCooperativeLevel(window_, DSSCL_NORMAL), DS_OK);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    performance_ = NewPerformance(true);
    ASSERT_NE(performance_, nullptr);
    ASSERT_EQ(CoCreateInstance(kClsidLoader, nullptr, kInproc, kIidLoader, (void**)&loader_), S_OK);
    // Auto-reset, so a wait takes the signal with it. One signal may stand for several queued
    // messages, which is why Collect empties the queue after each wait.
    event_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event_, nullptr);
    ASSERT_EQ(performance_->SetNotificationHandle(event_, 0), S_OK);
  }
  void TearDown() override {
    // A segment that is still playing may be released here, since the performance keeps its own
    // hold on what it plays.
    for (IDirectMusicSegment* segment : segments_) segment->Release();
    // TearDown also runs when an ASSERT in SetUp has failed, so members that were never filled in
    // are still null and have to be checked.
    if (performance_) {
      performance_->Stop(nullptr, nullptr, 0, 0);
      // The performance lets go of the event before the handle is closed below, so it cannot
      // signal a closed handle.
      performance_->SetNotificationHandle(nullptr, 0);
      performance_->CloseDown();
      performance_->Release();
    }
    if (event_) CloseHandle(event_);
    if (loader_) loader_->Release();
    // Comes after the release of the performance and the loader, which were created through COM,
    // and balances the CoInitialize in SetUp.
    CoUninitialize();
    if (directSound_) directSound_->Release();
    DestroyWindow(window_);
    testhooks::ResetAll();
  }

  // Created, initialised on the default port and, if asked, registered for
  // segment notifications, as the engine sets its performance up.
  IDirectMusicPerformance* NewPerformance(bool notifications) {
    IDirectMusicPerformance* performance = nullptr;
    EXPECT_EQ(CoCreateInstance(kClsidPerformance, nullptr, kInproc, kIidPerformance2,
                               (void**)&performance),
              S_OK);
    // A failed EXPECT does not leave the function, so the null pointer has to be caught here
    // before it is used.
    if (!performance) return nullptr;
    EXPECT_EQ(performance->Init(nullptr, directSound_, window_), S_OK);
    EXPECT_EQ(performance->AddPort(nullptr), S_OK);
    if (notifications) {
      // Without this registration the performance plays but queues nothing, which
      // UnregisteredPerformanceSendsNoNotifications relies on.
      EXPECT_EQ(performance->AddNotificationType(kGuidNotificationSegment), S_OK);
    }
    return performance;
  }

  // The engine's descriptor: 848 bytes, class and memory valid.
  static void Describe(DMUS_OBJECTDESC* descriptor, const uint8_t* data, size_t size) {
    // Zeroing leaves the fields that dwValidData does not announce empty instead of holding stack
    // contents.
    memset(descriptor, 0, sizeof *descriptor);
    descriptor->dwSize = kDescriptorSize32;
    descriptor->dwValidData = DMUS_OBJ_CLASS | DMUS_OBJ_MEMORY;
    descriptor->guidClass = kClsidSegment;
    descriptor->llMemLength = (LONGLONG)size;
    // Only the address is stored, so the image must stay alive and unmoved until GetObject has
    // returned.
    descriptor->pbMemData = const_cast<uint8_t*>(data);
  }

  // Loads and prepares a segment as the engine's slot does; the test owns it.
  IDirectMusicSegment* Load(const Bytes& image) {
    // Callers pass temporaries, as in Load(SongOf(300)), so the image is gone once Load returns;
    // the segment has to play without it later.
    DMUS_OBJECTDESC descriptor;
    Describe(&descriptor, image.data(), image.size());
    IDirectMusicSegment* segment = nullptr;
    EXPECT_EQ(loader_->GetObject(&descriptor, kIidSegment2, (void**)&segment), S_OK);
    if (!segment) return nullptr;
    EXPECT_EQ(segment->SetParam(kGuidStandardMidiFile, 0xFFFFFFFF, 0, 0, performance_), S_OK);
    EXPECT_EQ(segment->SetParam(kGuidDownload, 0xFFFFFFFF, 0, 0, performance_), S_OK);
    // TearDown releases what is listed here. A test that wants to release a segment itself must
    // take it off the list first, or it is released twice.
    segments_.push_back(segment);
    return segment;
  }

  // Releases the segment state at once, as playing does not depend on it, and hands back the
  // result so that tests can also expect a refusal, such as DMUS_E_NOT_INIT after CloseDown.
  HRESULT Play(IDirectMusicSegment* segment) {
    IDirectMusicSegmentState* state = nullptr;
    HRESULT result = performance_->PlaySegment(segment, DMUS_SEGF_MEASURE, 0, &state);
    if (SUCCEEDED(result)) {
      EXPECT_NE(state, nullptr);
      if (state) state->Release();
    }
    return result;
  }

  // Takes notifications the way the engine's thread does, until `count` came
  // or `milliseconds` passed; returns their options.
  std::vector<DWORD> Collect(size_t count, DWORD milliseconds) {
    std::vector<DWORD> options;
    DWORD start = GetTickCount();
    // The unsigned difference stays right when the tick count wraps. The limit is looked at only
    // between waits, so a call can overrun by up to about 100 ms.
    while (options.size() < count && GetTickCount() - start < milliseconds) {
      // The result is ignored on purpose: after a timeout the queue is looked at all the same, so
      // a missed signal costs only time.
      WaitForSingleObject(event_, 100);
      DMUS_NOTIFICATION_PMSG* message = nullptr;
      // Empties the queue even beyond the requested count, so a surplus notification ends up in
      // the result and makes the comparison fail.
      while (performance_->GetNotificationPMsg(&message) == S_OK) {
        EXPECT_TRUE(message->guidNotificationType == kGuidNotificationSegment);
        options.push_back(message->dwNotificationOption);
        EXPECT_EQ(performance_->FreePMsg((DMUS_PMSG*)message), S_OK);
      }
    }
    return options;
  }

  HWND window_ = nullptr;
  IDirectSound* directSound_ = nullptr;
  IDirectMusicPerformance* performance_ = nullptr;
  IDirectMusicLoader* loader_ = nullptr;
  HANDLE event_ = nullptr;
  // Holds one reference for each segment that Load returned, until TearDown.
  std::vector<IDirectMusicSegment*> segments_;
};

typedef std::vector<DWORD> Options;

TEST_F(DirectMusic, SegmentStartsThenEndsExactlyOnce) {
  IDirectMusicSegment* segment = Load(SongOf(300));
  ASSERT_NE(segment, nullptr);
  ASSERT_EQ(Play(segment), S_OK);
  EXPECT_EQ(Collect(2, 10000), (Options{DMUS_NOTIFICATION_SEGSTART, DMUS_NOTIFICATION_SEGEND}));
  // A quiet period after the end: a second SEGEND within 600 ms would show up here.
  EXPECT_EQ(Collect(1, 600), Options{});
}

// One way for a song to stop before its end. The expected list is the complete sequence of
// notifications, the SEGSTART of the first song included.
struct EarlyEnd {
  const char* name;
  std::function<void(IDirectMusicPerformance*, IDirectMusicSegment* playing,
                     IDirectMusicSegment* other)>
      act;
  Options expected;
};

class DirectMusicEarlyEnd : public DirectMusic, public testing::WithParamInterface<EarlyEnd> {};

TEST_P(DirectMusicEarlyEnd, AbortsAndNeverEnds) {
  // Both songs are short enough for a stale end to arrive while we collect.
  IDirectMusicSegment* playing = Load(SongOf(400));
  IDirectMusicSegment* other = Load(SongOf(300, 1));
  ASSERT_TRUE(playing && other);
  ASSERT_EQ(Play(playing), S_OK);
  GetParam().act(performance_, playing, other);
  // The length of the expected list tells Collect how many to wait for: 2 for the two stops, 4 for
  // the replacement.
  EXPECT_EQ(Collect(GetParam().expected.size(), 10000), GetParam().expected);
  // Listens long enough for the aborted song's own end to have come due; a SEGEND arriving now
  // would belong to a song that was already reported as aborted.
  EXPECT_EQ(Collect(1, 900), Options{});
}

// Both forms of Stop, for everything and for the named segment, must give SEGABORT in place of
// SEGEND. In the last case the first song's abort is reported before the second song's start, and
// the second then plays to its end.
INSTANTIATE_TEST_SUITE_P(
    Ends, DirectMusicEarlyEnd,
    testing::Values(
        EarlyEnd{"StopEverything",
                 [](IDirectMusicPerformance* p, IDirectMusicSegment*, IDirectMusicSegment*) {
                   EXPECT_EQ(p->Stop(nullptr, nullptr, 0, 0), S_OK);
                 },
                 {DMUS_NOTIFICATION_SEGSTART, DMUS_NOTIFICATION_SEGABORT}},
        EarlyEnd{"StopThatSegment",
                 [](IDirectMusicPerformance* p, IDirectMusicSegment* s, IDirectMusicSegment*) {
                   EXPECT_EQ(p->Stop(s, nullptr, 0, 0), S_OK);
                 },
                 {DMUS_NOTIFICATION_SEGSTART, DMUS_NOTIFICATION_SEGABORT}},
        EarlyEnd{"ReplacedByAnother",
                 [](IDirectMusicPerformance* p, IDirectMusicSegment*, IDirectMusicSegment* o) {
                   IDirectMusicSegmentState* state = nullptr;
                   EXPECT_EQ(p->PlaySegment(o, DMUS_SEGF_MEASURE, 0, &state), S_OK);
                   if (state) state->Release();
                 },
                 {DMUS_NOTIFICATION_SEGSTART, DMUS_NOTIFICATION_SEGABORT,
                  DMUS_NOTIFICATION_SEGSTART, DMUS_NOTIFICATION_SEGEND}}),
    [](const testing::TestParamInfo<EarlyEnd>& info) { return std::string(info.param.name); });

TEST_F(DirectMusic, StoppingAnotherSegmentLeavesThePlayingOne) {
  IDirectMusicSegment* playing = Load(SongOf(300));
  IDirectMusicSegment* idle = Load(SongOf(300));
  ASSERT_EQ(Play(playing), S_OK);
  // The idle segment was never played. Stopping it succeeds but must not touch the other, which
  // goes on to SEGEND and not SEGABORT.
  EXPECT_EQ(performance_->Stop(idle, nullptr, 0, 0), S_OK);
  EXPECT_EQ(Collect(2, 10000), (Options{DMUS_NOTIFICATION_SEGSTART, DMUS_NOTIFICATION_SEGEND}));
}

TEST_F(DirectMusic, EmptyQueueGivesFalseAndNoMessage) {
  DMUS_NOTIFICATION_PMSG* message = (DMUS_NOTIFICATION_PMSG*)&message;  // must be cleared
  EXPECT_EQ(performance_->GetNotificationPMsg(&message), S_FALSE);
  EXPECT_EQ(message, nullptr);
  // The event must not be signalled while there is nothing to fetch.
  EXPECT_EQ(WaitForSingleObject(event_, 0), (DWORD)WAIT_TIMEOUT);
}

TEST_F(DirectMusic, TwoQueuedNotificationsAreHandedOutOneByOne) {
  // Queued through the hook, without playing, so the order and number are fixed and both are there
  // before the first wait.
  testhooks::QueueNotification(DMUS_NOTIFICATION_SEGEND);
  testhooks::QueueNotification(DMUS_NOTIFICATION_SEGALMOSTEND);
  EXPECT_EQ(WaitForSingleObject(event_, 0), (DWORD)WAIT_OBJECT_0);
  DMUS_NOTIFICATION_PMSG* first = nullptr;
  DMUS_NOTIFICATION_PMSG* second = nullptr;
  DMUS_NOTIFICATION_PMSG* none = nullptr;
  ASSERT_EQ(performance_->GetNotificationPMsg(&first), S_OK);
  ASSERT_EQ(performance_->GetNotificationPMsg(&second), S_OK);
  EXPECT_EQ(performance_->GetNotificationPMsg(&none), S_FALSE);
  EXPECT_EQ(first->dwNotificationOption, (DWORD)DMUS_NOTIFICATION_SEGEND);
  EXPECT_EQ(second->dwNotificationOption, (DWORD)DMUS_NOTIFICATION_SEGALMOSTEND);
  EXPECT_TRUE(first->guidNotificationType == kGuidNotificationSegment);
  EXPECT_NE(first, second);
  // Freed in the reverse order of fetching: a message is found by its address, not by its place in
  // the queue.
  EXPECT_EQ(performance_->FreePMsg((DMUS_PMSG*)second), S_OK);
  EXPECT_EQ(performance_->FreePMsg((DMUS_PMSG*)first), S_OK);
  EXPECT_EQ(testhooks::CallCount("FreePMsg"), 2);
  // Freed once is freed: a second free and a foreign message are refused.
  EXPECT_EQ(performance_->FreePMsg((DMUS_PMSG*)first), E_INVALIDARG);
  DMUS_PMSG foreign = {};
  EXPECT_EQ(performance_->FreePMsg(&foreign), E_INVALIDARG);
  EXPECT_EQ(performance_->FreePMsg(nullptr), E_POINTER);
}

TEST_F(DirectMusic, UnregisteredPerformanceSendsNoNotifications) {
  IDirectMusicPerformance* quiet = NewPerformance(false);
  ASSERT_NE(quiet, nullptr);
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_EQ(quiet->SetNotificationHandle(event, 0), S_OK);
  IDirectMusicSegment* segment = Load(SongOf(200));
  IDirectMusicSegmentState* state = nullptr;
  ASSERT_EQ(quiet->PlaySegment(segment, DMUS_SEGF_MEASURE, 0, &state), S_OK);
  // The song runs while this waits, so its start and its end would both have signalled the event
  // if they were reported.
  EXPECT_EQ(WaitForSingleObject(event, 800), (DWORD)WAIT_TIMEOUT);
  DMUS_NOTIFICATION_PMSG* message = nullptr;
  EXPECT_EQ(quiet->GetNotificationPMsg(&message), S_FALSE);
  state->Release();
  quiet->CloseDown();
  // The test holds the only reference, so a result of 0 shows that neither playing nor the
  // notification event left another one behind.
  EXPECT_EQ(quiet->Release(), 0u);
  CloseHandle(event);
}

TEST_F(DirectMusic, MasterVolumeIsRecordedUnlessRefused) {
  LONG volume = 250;
  EXPECT_EQ(performance_->SetGlobalParam(kGuidPerfMasterVolume, &volume, sizeof volume), S_OK);
  EXPECT_EQ(testhooks::PerformanceMasterVolume(), 250);
  volume = -1200;
  EXPECT_EQ(performance_->SetGlobalParam(kGuidPerfMasterVolume, &volume, sizeof volume), S_OK);
  EXPECT_EQ(testhooks::PerformanceMasterVolume(), -1200);
  // 300 is offered three times, with a size too small for a LONG, with a null pointer and with an
  // injected fault. The recorded volume must stay at -1200 each time.
  volume = 300;
  EXPECT_EQ(performance_->SetGlobalParam(kGuidPerfMasterVolume, &volume, 2), E_INVALIDARG);
  EXPECT_EQ(performance_->SetGlobalParam(kGuidPerfMasterVolume, nullptr, 4), E_POINTER);
  testhooks::FailNext("SetGlobalParam");
  EXPECT_TRUE(FAILED(performance_->SetGlobalParam(kGuidPerfMasterVolume, &volume, 4)));
  EXPECT_EQ(testhooks::PerformanceMasterVolume(), -1200);
}

TEST_F(DirectMusic, LoaderReadsTheImageWhereTheProgramPutIt) {
  // The image sits at an odd offset in a larger block, as in a slot.
  Bytes song = SongOf(1000, 1);
  // The image starts at byte 5 and has 59 bytes behind it. Filling the rest with 0xEE means that
  // reading outside the image meets bytes that are not part of the song.
  std::vector<uint8_t> block(song.size() + 64, 0xEE);
  memcpy(&block[5], song.data(), song.size());
  const DWORD sizes[] = {kDescriptorSize32, (DWORD)sizeof(DMUS_OBJECTDESC)};
  for (DWORD size : sizes) {
    DMUS_OBJECTDESC descriptor;
    Describe(&descriptor, &block[5], song.size());
    descriptor.dwSize = size;
    IDirectMusicSegment* segment = nullptr;
    ASSERT_EQ(loader_->GetObject(&descriptor, kIidSegment2, (void**)&segment), S_OK) << size;
    ASSERT_NE(segment, nullptr);
    // The loader worked from the program's own address and not from that of a copy.
    EXPECT_EQ(testhooks::LoaderImages().back(), &block[5]);
    MUSIC_TIME length = 0;
    EXPECT_EQ(segment->GetLength(&length), S_OK);
    // With 500 ticks to a quarter note, 1000 * 768 / 500 is 1536, which is two quarter notes.
    EXPECT_EQ(length, 1000 * 768 / kSongDivision);  // a quarter note is 768
    EXPECT_EQ(segment->SetParam(kGuidStandardMidiFile, 0xFFFFFFFF, 0, 0, performance_), S_OK);
    EXPECT_EQ(segment->SetParam(kGuidDownload, 0xFFFFFFFF, 0, 0, performance_), S_OK);
    EXPECT_EQ(segment->SetParam(kGuidUnload, 0xFFFFFFFF, 0, 0, performance_), S_OK);
    // The last argument has to be a performance; another live COM object, here the loader, is
    // refused.
    EXPECT_EQ(segment->SetParam(kGuidDownload, 0xFFFFFFFF, 0, 0, loader_), E_INVALIDARG);
    // This segment did not come from Load, so TearDown does not know it. A result of 0 shows that
    // the download and unload kept no reference.
    EXPECT_EQ(segment->Release(), 0u);
  }
  EXPECT_EQ(testhooks::LoaderImages().size(), 2u);
  EXPECT_EQ(testhooks::CallCount("Release:Segment"), 2);
}

// Files other players take: running status across a meta or SysEx event,
// an end-of-track without its length byte. The segment is as long as the
// note (200 ticks at the file's 500 a quarter).
TEST_F(DirectMusic, LoaderTakesRunningStatusAcrossMetaAndSysExEvents) {
  const std::vector<Bytes> betweens = {{0xFF, 0x01, 0x02, 'h', 'i'},
                                                      {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}};
  for (const Bytes& between : betweens) {
    // The first part ends with the delta time of the event in between. The second begins with the
    // delta time 0x81 0x48, that is 1 * 128 + 72 = 200 ticks, and then gives note 60 with velocity
    // 0 and no status byte, so the 0x90 from before the event has to carry over.
    const Bytes before = {0x00, 0x90, 60, 100, 0x00}, after = {0x81, 0x48, 60, 0, 0x00, 0xFF, 0x2F};
    Bytes body;
    for (const Bytes* part : {&before, &between, &after}) body.insert(body.end(), part->begin(), part->end());
    Bytes image;
    smf::PutHeader(image, 0, 1, kSongDivision);
    smf::PutChunk(image, "MTrk", body);
    DMUS_OBJECTDESC descriptor;
    Describe(&descriptor, image.data(), image.size());
    IDirectMusicSegment* segment = nullptr;
    ASSERT_EQ(loader_->GetObject(&descriptor, kIidSegment2, (void**)&segment), S_OK) << int(between[0]);
    MUSIC_TIME length = 0;
    EXPECT_EQ(segment->GetLength(&length), S_OK);
    // Integer division: 200 * 768 / 500 gives 307.
    EXPECT_EQ(length, 200 * 768 / kSongDivision);
    EXPECT_EQ(segment->Release(), 0u);
  }
}

// One way to spoil a valid image or its descriptor. The function gets both, because one that
// resizes the image must also renew the pointer and the length in the descriptor.
struct BadImage {
  const char* name;
  std::function<void(Bytes*, DMUS_OBJECTDESC*)> spoil;
  HRESULT expected;  // 0: any failure
};

class DirectMusicBadImage : public DirectMusic, public testing::WithParamInterface<BadImage> {};

TEST_P(DirectMusicBadImage, IsRefusedWithoutASegment) {
  Bytes image = SongOf(300);
  DMUS_OBJECTDESC descriptor;
  Describe(&descriptor, image.data(), image.size());
  // The descriptor already points into the image, so bytes changed in place are seen by the loader
  // without describing it again.
  GetParam().spoil(&image, &descriptor);
  IDirectMusicSegment* segment = (IDirectMusicSegment*)&image;  // must be cleared
  HRESULT result = loader_->GetObject(&descriptor, kIidSegment2, (void**)&segment);
  // 0 is S_OK and can never be an expected failure, so it is free to stand for "any failure".
  if (GetParam().expected != 0) {
    EXPECT_EQ(result, GetParam().expected);
  } else {
    EXPECT_TRUE(FAILED(result)) << std::hex << result;
  }
  EXPECT_EQ(segment, nullptr);
}

// A header chunk takes 14 bytes: cut to 10 it is incomplete, cut to 14 it is whole but no track
// follows. Byte 9 is the low byte of the format. Byte 23 is where the first status byte falls,
// after the header, the 8 bytes that open the track chunk and a delta time of one byte.
INSTANTIATE_TEST_SUITE_P(
    Images, DirectMusicBadImage,
    testing::Values(
        BadImage{"NotMidi", [](Bytes* b, DMUS_OBJECTDESC*) { memcpy(b->data(), "RIFX", 4); }, 0},
        BadImage{"CutInTheHeader", [](Bytes* b, DMUS_OBJECTDESC* d) {
                   b->resize(10);
                   d->pbMemData = b->data();
                   d->llMemLength = 10;
                 }, 0},
        BadImage{"FormatTwo", [](Bytes* b, DMUS_OBJECTDESC*) { (*b)[9] = 2; }, 0},
        BadImage{"UndefinedStatusByte", [](Bytes* b, DMUS_OBJECTDESC*) { (*b)[23] = 0xF4; }, 0},
        BadImage{"HeaderOnly", [](Bytes* b, DMUS_OBJECTDESC* d) {
                   b->resize(14);
                   d->pbMemData = b->data();
                   d->llMemLength = 14;
                 }, 0},
        BadImage{"WrongSize", [](Bytes*, DMUS_OBJECTDESC* d) { d->dwSize = 100; }, E_INVALIDARG},
        BadImage{"NoLength", [](Bytes*, DMUS_OBJECTDESC* d) { d->llMemLength = 0; }, E_INVALIDARG},
        BadImage{"OtherClass", [](Bytes*, DMUS_OBJECTDESC* d) { d->guidClass = kClsidLoader; },
                 REGDB_E_CLASSNOTREG}),
    [](const testing::TestParamInfo<BadImage>& info) { return std::string(info.param.name); });

struct Creation {
  const char* name;
  const GUID* classId;
  bool aggregate;
  const GUID* iid;
  HRESULT expected;
};

class DirectMusicCreation : public DirectMusic, public testing::WithParamInterface<Creation> {};

TEST_P(DirectMusicCreation, ClassAndInterfaceDecide) {
  const Creation& c = GetParam();
  // Starts as a non-null value, so a failing call has to clear it for the check at the end to
  // pass.
  IUnknown* object = (IUnknown*)&object;
  // For the aggregation case the fixture's performance serves as the outer object; any non-null
  // one would do, since the request is to be refused.
  EXPECT_EQ(CoCreateInstance(*c.classId, c.aggregate ? (IUnknown*)performance_ : nullptr, kInproc,
                             *c.iid, (void**)&object),
            c.expected);
  if (c.expected == S_OK) {
    ASSERT_NE(object, nullptr);
    // A new object comes with exactly one reference, owned by the caller.
    EXPECT_EQ(object->Release(), 0u);
  } else {
    EXPECT_EQ(object, nullptr);
  }
}

// The refusals differ in their cause. A parameter GUID is no class at all, while the segment class
// is valid in a loader descriptor but cannot be created directly. The performance class exists but
// does not offer the loader's interface.
INSTANTIATE_TEST_SUITE_P(
    Classes, DirectMusicCreation,
    testing::Values(
        Creation{"Performance", &kClsidPerformance, false, &kIidPerformance2, S_OK},
        Creation{"Loader", &kClsidLoader, false, &kIidLoader, S_OK},
        Creation{"UnknownClass", &kGuidDownload, false, &kIidLoader, REGDB_E_CLASSNOTREG},
        Creation{"OtherDirectMusicClass", &kClsidSegment, false, &kIidSegment2,
                 REGDB_E_CLASSNOTREG},
        Creation{"WrongInterface", &kClsidPerformance, false, &kIidLoader, E_NOINTERFACE},
        Creation{"Aggregation", &kClsidLoader, true, &kIidLoader, CLASS_E_NOAGGREGATION}),
    [](const testing::TestParamInfo<Creation>& info) { return std::string(info.param.name); });

TEST_F(DirectMusic, ComIsPerThread) {
  // S_FALSE is a success that has to be balanced as well, hence the CoUninitialize that follows.
  // COM stays started on this thread until TearDown.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);  // the fixture started it already
  CoUninitialize();
  HRESULT elsewhere = S_OK;
  void* object = nullptr;
  // This thread never calls CoInitialize, so the creation must fail although COM is running on the
  // fixture's thread.
  std::thread other([&] {
    elsewhere = CoCreateInstance(kClsidLoader, nullptr, kInproc, kIidLoader, &object);
  });
  // Both results are plain variables written by the other thread, so they are read only after the
  // join.
  other.join();
  EXPECT_EQ(elsewhere, kCoNotInitialized);
  EXPECT_EQ(object, nullptr);
}

TEST_F(DirectMusic, PlayingSegmentOutlivesTheProgramsReferences) {
  IDirectMusicSegment* segment = Load(SongOf(300));
  // Without this TearDown would release the segment a second time.
  segments_.clear();  // released here instead
  IDirectMusicSegmentState* state = nullptr;
  ASSERT_EQ(performance_->PlaySegment(segment, DMUS_SEGF_MEASURE, 0, &state), S_OK);
  // The program lets go of both; the performance keeps what plays.
  state->Release();
  segment->Release();
  EXPECT_EQ(Collect(2, 10000), (Options{DMUS_NOTIFICATION_SEGSTART, DMUS_NOTIFICATION_SEGEND}));
  // Counted once the song is over: one Release by the test for each object, with nothing added by
  // the performance's own hold on them.
  EXPECT_EQ(testhooks::CallCount("Release:SegmentState"), 1);
  EXPECT_EQ(testhooks::CallCount("Release:Segment"), 1);
  // The fixture holds one reference, so 2 here means that playing the song left none behind on the
  // performance.
  EXPECT_EQ(performance_->AddRef(), 2u);
  EXPECT_EQ(performance_->Release(), 1u);
  EXPECT_EQ(testhooks::CallCount("Release:Performance"), 1);
}

TEST_F(DirectMusic, CloseDownStopsAndForgetsNotifications) {
  IDirectMusicSegment* segment = Load(SongOf(300));
  ASSERT_EQ(Play(segment), S_OK);
  EXPECT_EQ(performance_->CloseDown(), S_OK);
  // Neither the start that may already have been queued nor an abort is delivered once the
  // performance is closed.
  EXPECT_EQ(Collect(1, 800), Options{});
  EXPECT_EQ(Play(segment), DMUS_E_NOT_INIT);
  // Checked before TearDown, which calls CloseDown on the same performance a second time.
  EXPECT_EQ(testhooks::CallCount("CloseDown"), 1);
}

TEST_F(DirectMusic, RequestsOutsideWhatExistsAreRefused) {
  // Never initialised successfully, so it can show which calls need Init first.
  IDirectMusicPerformance* fresh = nullptr;
  ASSERT_EQ(CoCreateInstance(kClsidPerformance, nullptr, kInproc, kIidPerformance2,
                             (void**)&fresh),
            S_OK);
  IDirectMusicSegment* segment = Load(SongOf(300));
  IDirectMusicSegmentState* state = nullptr;
  EXPECT_EQ(fresh->AddPort(nullptr), DMUS_E_NOT_INIT);
  EXPECT_EQ(fresh->PlaySegment(segment, DMUS_SEGF_MEASURE, 0, &state), DMUS_E_NOT_INIT);
  EXPECT_EQ(fresh->Init(nullptr, nullptr, window_), E_POINTER);  // needs the DirectSound object
  EXPECT_EQ(fresh->Release(), 0u);
  // A segment pointer that is not a segment is not played.
  EXPECT_EQ(performance_->PlaySegment((IDirectMusicSegment*)loader_, DMUS_SEGF_MEASURE, 0, &state),
            E_INVALIDARG);
  // Still null after two refused plays that were both given its address.
  EXPECT_EQ(state, nullptr);
  EXPECT_EQ(performance_->SetGraph(nullptr), S_OK);
  // The GUID is a real one but names no notification type.
  EXPECT_EQ(performance_->AddNotificationType(kGuidDownload), E_NOTIMPL);
}

// One call that can be made to fail. All calls share a signature that offers every object of the
// fixture, and each uses only what it needs.
struct Fault {
  const char* name;  // the FailNext name
  std::function<HRESULT(IDirectMusicPerformance*, IDirectMusicLoader*, IDirectSound*, HWND,
                        IDirectMusicSegment*)>
      call;
};

class DirectMusicFault : public DirectMusic, public testing::WithParamInterface<Fault> {};

TEST_P(DirectMusicFault, FailsOnceThenWorks) {
  // Loaded before the fault is armed; otherwise Load's own GetObject or SetParam call would use it
  // up in the cases that test those.
  IDirectMusicSegment* segment = Load(SongOf(300));
  testhooks::FailNext(GetParam().name);
  auto call = [&] { return GetParam().call(performance_, loader_, directSound_, window_, segment); };
  // The first call uses up the fault, and the same call on the same objects must then succeed, so
  // a failure may not leave them unusable.
  EXPECT_TRUE(FAILED(call()));
  EXPECT_EQ(call(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DirectMusicFault,
    testing::Values(
        Fault{"DirectSoundCreate",
              [](IDirectMusicPerformance*, IDirectMusicLoader*, IDirectSound*, HWND,
                 IDirectMusicSegment*) {
                IDirectSound* made = nullptr;
                HRESULT result = DirectSoundCreate(nullptr, &made, nullptr);
                // The call runs twice and succeeds the second time, so whatever it made has to be
                // released here.
                if (made) made->Release();
                return result;
              }},
        Fault{"SetCooperativeLevel",
              [](IDirectMusicPerformance*, IDirectMusicLoader*, IDirectSound* ds, HWND w,
                 IDirectMusicSegment*) { return ds->SetCooperativeLevel(w, DSSCL_NORMAL); }},
        Fault{"CoInitialize",
              [](IDirectMusicPerformance*, IDirectMusicLoader*, IDirectSound*, HWND,
                 IDirectMusicSegment*) {
                HRESULT result = CoInitialize(nullptr);
                // Only a successful call is balanced; undoing a failed one would end the fixture's
                // own initialisation.
                if (SUCCEEDED(result)) CoUninitialize();
                // COM is already started on this thread, so success comes as S_FALSE, while the
                // test compares with S_OK.
                return SUCCEEDED(result) ? S_OK : result;
              }},
        Fault{"CoCreateInstance:Performance",
              [](IDirectMusicPerformance*, IDirectMusicLoader*, IDirectSound*, HWND,
                 IDirectMusicSegment*) {
                IUnknown* made = nullptr;
                HRESULT result = CoCreateInstance(kClsidPerformance, nullptr, kInproc,
                                                  kIidPerformance2, (void**)&made);
                if (made) made->Release();
                return result;
              }},
        Fault{"CoCreateInstance:Loader",
              [](IDirectMusicPerformance*, IDirectMusicLoader*, IDirectSound*, HWND,
                 IDirectMusicSegment*) {
                IUnknown* made = nullptr;
                HRESULT result =
                    CoCreateInstance(kClsidLoader, nullptr, kInproc, kIidLoader, (void**)&made);
                if (made) made->Release();
                return result;
              }},
        Fault{"AddPort",
              [](IDirectMusicPerformance* p, IDirectMusicLoader*, IDirectSound*, HWND,
                 IDirectMusicSegment*) { return p->AddPort(nullptr); }},
        Fault{"AddNotificationType",
              [](IDirectMusicPerformance* p, IDirectMusicLoader*, IDirectSound*, HWND,
                 IDirectMusicSegment*) { return p->AddNotificationType(kGuidNotificationSegment); }},
        Fault{"SetNotificationHandle",
              [](IDirectMusicPerformance* p, IDirectMusicLoader*, IDirectSound*, HWND,
                 IDirectMusicSegment*) { return p->SetNotificationHandle(nullptr, 0); }},
        Fault{"GetObject",
              [](IDirectMusicPerformance*, IDirectMusicLoader* l, IDirectSound*, HWND,
                 IDirectMusicSegment*) {
                // The descriptor is filled in by hand because Describe is a protected member of
                // the fixture and out of reach for this lambda. The image lives until the segment
                // has been released.
                Bytes image = SongOf(100);
                DMUS_OBJECTDESC descriptor;
                memset(&descriptor, 0, sizeof descriptor);
                descriptor.dwSize = kDescriptorSize32;
                descriptor.dwValidData = DMUS_OBJ_CLASS | DMUS_OBJ_MEMORY;
                descriptor.guidClass = kClsidSegment;
                descriptor.llMemLength = (LONGLONG)image.size();
                descriptor.pbMemData = image.data();
                IDirectMusicSegment* made = nullptr;
                HRESULT result = l->GetObject(&descriptor, kIidSegment2, (void**)&made);
                if (made) made->Release();
                return result;
              }},
        Fault{"SetParam:StandardMIDIFile",
              [](IDirectMusicPerformance* p, IDirectMusicLoader*, IDirectSound*, HWND,
                 IDirectMusicSegment* s) {
                return s->SetParam(kGuidStandardMidiFile, 0xFFFFFFFF, 0, 0, p);
              }},
        Fault{"SetParam:Download",
              [](IDirectMusicPerformance* p, IDirectMusicLoader*, IDirectSound*, HWND,
                 IDirectMusicSegment* s) { return s->SetParam(kGuidDownload, 0xFFFFFFFF, 0, 0, p); }},
        Fault{"GetLength",
              [](IDirectMusicPerformance*, IDirectMusicLoader*, IDirectSound*, HWND,
                 IDirectMusicSegment* s) {
                MUSIC_TIME length = 0;
                return s->GetLength(&length);
              }},
        Fault{"SetGlobalParam",
              [](IDirectMusicPerformance* p, IDirectMusicLoader*, IDirectSound*, HWND,
                 IDirectMusicSegment*) {
                LONG volume = 0;
                return p->SetGlobalParam(kGuidPerfMasterVolume, &volume, sizeof volume);
              }}),
    [](const testing::TestParamInfo<Fault>& info) {
      // GoogleTest does not allow a colon in a parameter name, so "SetParam:Download" becomes
      // "SetParamXDownload".
      std::string name = info.param.name;
      for (char& c : name)
        if (c == ':' || c == '_') c = 'X';
      return name;
    });

TEST_F(DirectMusic, InitFaultFailsOnlyThatInit) {
  // Init has a test of its own because the fixture's performance is already initialised, so a
  // fresh one is needed.
  IDirectMusicPerformance* other = nullptr;
  ASSERT_EQ(CoCreateInstance(kClsidPerformance, nullptr, kInproc, kIidPerformance2,
                             (void**)&other),
            S_OK);
  testhooks::FailNext("Init");
  EXPECT_TRUE(FAILED(other->Init(nullptr, directSound_, window_)));
  // The failed Init leaves the object usable: the same performance is initialised by a second try.
  EXPECT_EQ(other->Init(nullptr, directSound_, window_), S_OK);
  other->CloseDown();
  EXPECT_EQ(other->Release(), 0u);
}

TEST_F(DirectMusic, NotificationThreadAndWindowThreadShareThePerformance) {
  // The engine's two threads: one only takes and frees notifications while
  // the other plays and stops.
  const int plays = 12;
  // Long enough that no play reaches its end before it is replaced or stopped, which the check for
  // 0 ends depends on.
  IDirectMusicSegment* segment = Load(SongOf(5000));
  std::atomic<bool> stop{false};
  std::atomic<int> starts{0}, aborts{0}, ends{0};
  std::thread reader([&] {
    while (!stop.load()) {
      WaitForSingleObject(event_, 100);
      DMUS_NOTIFICATION_PMSG* message = nullptr;
      // Takes at most one message per round. When one signal covers several, the next is fetched
      // after a new signal or after the 100 ms timeout.
      if (performance_->GetNotificationPMsg(&message) != S_OK) continue;
      if (message->dwNotificationOption == DMUS_NOTIFICATION_SEGSTART) starts++;
      if (message->dwNotificationOption == DMUS_NOTIFICATION_SEGABORT) aborts++;
      if (message->dwNotificationOption == DMUS_NOTIFICATION_SEGEND) ends++;
      performance_->FreePMsg((DMUS_PMSG*)message);
    }
  });
  for (int i = 0; i < plays; i++) {
    IDirectMusicSegmentState* state = nullptr;
    EXPECT_EQ(performance_->PlaySegment(segment, DMUS_SEGF_MEASURE, 0, &state), S_OK);
    if (state) state->Release();
    // Stops after plays 2, 5, 8 and 11, counted from 0; the others are cut off by the next play.
    // Each of the 12 plays is thus aborted exactly once, and the Stop after the loop finds nothing
    // left to abort.
    if (i % 3 == 2) performance_->Stop(nullptr, nullptr, 0, 0);
  }
  performance_->Stop(nullptr, nullptr, 0, 0);
  // The reader may lag behind, so it gets up to 10 seconds to take all 24 notifications, 12 starts
  // and 12 aborts.
  DWORD start = GetTickCount();
  while (starts.load() + aborts.load() < 2 * plays && GetTickCount() - start < 10000) Sleep(20);
  stop = true;
  // The reader uses local variables and the fixture's event and performance, so it has to end
  // before the counts are compared and TearDown runs.
  reader.join();
  EXPECT_EQ(starts.load(), plays);
  EXPECT_EQ(aborts.load(), plays);
  EXPECT_EQ(ends.load(), 0);
}

}  // namespace
