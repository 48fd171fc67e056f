// The DirectMusic performance: plays one segment at a time on the sound
// core and queues segment notifications for the program's notification
// thread, which may call in while the window thread uses the performance.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "platform/linux/media/dm_objects.h"
#include "platform/linux/media/media_ids.h"
#include "platform/linux/media/media_internal.h"
#include "platform/linux/plat_faults.h"
#include "platform/linux/plat_sound.h"

namespace {

// Every live performance, oldest first. Guarded by DmLock.
std::vector<plat_media::PerformanceObject*> g_performances;
// Playbacks are told apart by a number never reused, so that the end of an
// old playback can never be taken for the end of the current one.
std::atomic<uint64_t> g_nextPlay{1};

// A notification nobody collects is dropped after this many newer ones.
const size_t kQueueLimit = 1024;
// The master volume's range, in hundredths of a decibel.
const LONG kQuietestVolume = -20000;
const LONG kLoudestVolume = 2000;
// Segments that would play on top of the primary one; one song sounds at a time.
const DWORD kSegfSecondary = 0x80;

}  // namespace

namespace plat_media {

std::mutex& DmLock() {
  static std::mutex lock;
  return lock;
}

PerformanceObject::PerformanceObject() {
  std::lock_guard<std::mutex> lock(DmLock());
  g_performances.push_back(this);
}

PerformanceObject::~PerformanceObject() {
  for (auto& given : handedOut_) {
    if (given.second) given.second->Drop();
    delete given.first;
  }
}

bool PerformanceObject::IsLive(const void* candidate) {
  for (PerformanceObject* performance : g_performances)
    if (static_cast<const void*>(static_cast<IDirectMusicPerformance*>(performance)) == candidate)
      return true;
  return false;
}

PerformanceObject* PerformanceObject::Newest() {
  return g_performances.empty() ? nullptr : g_performances.back();
}

HRESULT PerformanceObject::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (iid != kIidUnknown && iid != kIidPerformance && iid != kIidPerformance2)
    return E_NOINTERFACE;
  AddRef();
  *object = static_cast<IDirectMusicPerformance*>(this);
  return S_OK;
}

ULONG PerformanceObject::AddRef() { return refs_.fetch_add(1) + 1; }

ULONG PerformanceObject::Release() {
  plat_faults::Count(plat_faults::Fault::ReleasePerformance);
  ULONG left = refs_.fetch_sub(1) - 1;
  if (left == 0) {
    {
      std::lock_guard<std::mutex> lock(DmLock());
      g_performances.erase(std::find(g_performances.begin(), g_performances.end(), this));
    }
    ShutDownState();
    delete this;
  }
  return left;
}

HRESULT PerformanceObject::Init(IDirectMusic** music, LPDIRECTSOUND directSound, HWND window) {
  (void)window;  // the window only matters to a DirectSound object made here
  if (plat_faults::ShouldFail(plat_faults::Fault::Init)) return E_FAIL;
  // The layer has no DirectMusic object of its own to hand back or take.
  if (music != nullptr) return E_NOTIMPL;
  if (directSound == nullptr) return E_POINTER;
  if (plat_sound::OpenOutput(true) != 0) return DSERR_NODRIVER;  // as at setup
  std::lock_guard<std::mutex> lock(DmLock());
  if (initialised_) return E_FAIL;
  initialised_ = true;
  return S_OK;
}

HRESULT PerformanceObject::AddPort(IDirectMusicPort* port) {
  if (plat_faults::ShouldFail(plat_faults::Fault::AddPort)) return E_FAIL;
  // Only the default port (the sound core's synthesizer) exists.
  if (port != nullptr) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(DmLock());
  if (!initialised_) return DMUS_E_NOT_INIT;
  return S_OK;
}

HRESULT PerformanceObject::AddNotificationType(REFGUID type) {
  if (plat_faults::ShouldFail(plat_faults::Fault::AddNotificationType)) return E_FAIL;
  // Segment notifications are the only kind this performance sends.
  if (type != kGuidNotificationSegment) return E_NOTIMPL;
  std::lock_guard<std::mutex> lock(DmLock());
  segmentNotifications_ = true;
  return S_OK;
}

HRESULT PerformanceObject::SetNotificationHandle(HANDLE event, REFERENCE_TIME minimum) {
  // Notifications are held until collected, so the holding time has no effect.
  (void)minimum;
  plat_faults::Note("SetNotificationHandle", event == nullptr ? "NULL" : "event");
  if (plat_faults::ShouldFail(plat_faults::Fault::SetNotificationHandle)) return E_FAIL;
  std::lock_guard<std::mutex> lock(DmLock());
  notifyEvent_ = event;
  return S_OK;
}

void PerformanceObject::QueueLocked(DWORD option, SegmentStateObject* state) {
  if (queue_.size() >= kQueueLimit) {
    Queued oldest = queue_.front();
    queue_.pop_front();
    if (oldest.state) oldest.state->Drop();
    delete oldest.message;
  }
  DMUS_NOTIFICATION_PMSG* message = new DMUS_NOTIFICATION_PMSG();
  message->dwSize = sizeof(DMUS_NOTIFICATION_PMSG);
  message->guidNotificationType = kGuidNotificationSegment;
  message->dwNotificationOption = option;
  if (state) {
    state->Hold();
    message->punkUser = state;
  }
  queue_.push_back(Queued{message, state});
  if (notifyEvent_) SetEvent(notifyEvent_);
}

HRESULT PerformanceObject::GetNotificationPMsg(DMUS_NOTIFICATION_PMSG** message) {
  plat_faults::Count(plat_faults::Fault::GetNotificationPMsg);
  if (message == nullptr) return E_POINTER;
  *message = nullptr;
  std::lock_guard<std::mutex> lock(DmLock());
  if (queue_.empty()) return S_FALSE;
  Queued next = queue_.front();
  queue_.pop_front();
  handedOut_[next.message] = next.state;
  *message = next.message;
  return S_OK;
}

HRESULT PerformanceObject::FreePMsg(DMUS_PMSG* message) {
  plat_faults::Count(plat_faults::Fault::FreePMsg);
  if (message == nullptr) return E_POINTER;
  SegmentStateObject* state = nullptr;
  DMUS_NOTIFICATION_PMSG* notification = nullptr;
  {
    std::lock_guard<std::mutex> lock(DmLock());
    // Only what this performance handed out is freed; anything else is refused.
    for (auto it = handedOut_.begin(); it != handedOut_.end(); ++it) {
      if (reinterpret_cast<DMUS_PMSG*>(it->first) == message) {
        notification = it->first;
        state = it->second;
        handedOut_.erase(it);
        break;
      }
    }
  }
  if (notification == nullptr) return E_INVALIDARG;
  if (state) state->Drop();
  delete notification;
  return S_OK;
}

int PerformanceObject::DetachCurrentLocked(bool notifyAbort, SegmentStateObject** dropState) {
  *dropState = nullptr;
  int playback = 0;
  if (current_ == nullptr) return 0;
  if (playing_) {
    playback = playbackId_;
    if (notifyAbort && segmentNotifications_) QueueLocked(DMUS_NOTIFICATION_SEGABORT, current_);
    playing_ = false;
  }
  *dropState = current_;
  current_ = nullptr;
  currentSeq_ = 0;
  playbackId_ = 0;
  startQueued_ = false;
  return playback;
}

void PerformanceObject::OnPlaybackEnd(void* context, int playbackId, plat_sound::EndReason reason) {
  (void)playbackId;
  uint64_t play = (uint64_t)(uintptr_t)context;
  std::lock_guard<std::mutex> lock(DmLock());
  for (PerformanceObject* performance : g_performances) {
    if (performance->currentSeq_ != play || !performance->playing_) continue;
    performance->playing_ = false;
    if (performance->segmentNotifications_) {
      if (!performance->startQueued_) {
        performance->QueueLocked(DMUS_NOTIFICATION_SEGSTART, performance->current_);
        performance->startQueued_ = true;
      }
      // Stopped by someone else on the shared sound core (the MCI device):
      // for this performance the segment was cut short.
      performance->QueueLocked(reason == plat_sound::kEndNatural ? DMUS_NOTIFICATION_SEGEND
                                                                 : DMUS_NOTIFICATION_SEGABORT,
                               performance->current_);
    }
    break;
  }
}

HRESULT PerformanceObject::PlaySegment(IDirectMusicSegment* segment, DWORD flags,
                                       LONGLONG startTime,
                                       IDirectMusicSegmentState** segmentState) {
  plat_faults::Count(plat_faults::Fault::PlaySegment);
  char asked[32];
  snprintf(asked, sizeof asked, "0x%X, %lld", (unsigned)flags, (long long)startTime);
  plat_faults::Note("PlaySegment", asked);
  if (segmentState) *segmentState = nullptr;
  if (segment == nullptr) return E_POINTER;
  if ((flags & kSegfSecondary) != 0 || startTime != 0) return E_NOTIMPL;

  SegmentObject* playable = nullptr;
  SegmentStateObject* state = nullptr;
  SegmentStateObject* previous = nullptr;
  int previousPlayback = 0;
  uint64_t play = 0;
  {
    std::lock_guard<std::mutex> lock(DmLock());
    if (!initialised_) return DMUS_E_NOT_INIT;
    if (!SegmentObject::IsLive(segment)) return E_INVALIDARG;
    playable = static_cast<SegmentObject*>(segment);
    state = new SegmentStateObject(playable);  // the caller's reference
    state->Hold();                             // the performance's own
    // The new segment replaces whatever plays, at once.
    previousPlayback = DetachCurrentLocked(true, &previous);
    play = g_nextPlay.fetch_add(1);
    current_ = state;
    currentSeq_ = play;
    playing_ = true;
  }
  if (previousPlayback) plat_sound::Stop(previousPlayback);
  plat_sound::NameNowPlaying(playable->name().empty() ? "Music" : playable->name().c_str());
  int playback = plat_sound::Play(playable->song(), OnPlaybackEnd, (void*)(uintptr_t)play);
  if (previous) previous->Drop();

  bool failed = false;
  bool overtaken = false;
  {
    std::lock_guard<std::mutex> lock(DmLock());
    if (currentSeq_ != play) {
      overtaken = true;  // another thread stopped or replaced it meanwhile
    } else if (playback == 0) {
      failed = true;
      playing_ = false;
      current_ = nullptr;
      currentSeq_ = 0;
    } else {
      playbackId_ = playback;
      // A very short song may already have ended and sent both.
      if (playing_ && segmentNotifications_ && !startQueued_) {
        QueueLocked(DMUS_NOTIFICATION_SEGSTART, current_);
        startQueued_ = true;
      }
    }
  }
  if (overtaken && playback != 0) plat_sound::Stop(playback);
  if (failed) {
    state->Drop();
    state->Drop();
    return E_FAIL;
  }
  if (segmentState)
    *segmentState = state;
  else
    state->Drop();
  return S_OK;
}

HRESULT PerformanceObject::Stop(IDirectMusicSegment* segment,
                                IDirectMusicSegmentState* segmentState, MUSIC_TIME time,
                                DWORD flags) {
  plat_faults::Count(plat_faults::Fault::Stop);
  (void)flags;  // every boundary is "now" when stopping at once
  if (time != 0) return E_NOTIMPL;
  SegmentStateObject* drop = nullptr;
  int playback = 0;
  {
    std::lock_guard<std::mutex> lock(DmLock());
    if (!initialised_) return DMUS_E_NOT_INIT;
    if (current_ == nullptr) return S_OK;
    bool everything = segment == nullptr && segmentState == nullptr;
    bool named = (segment != nullptr && segment == current_->segment()) ||
                 (segmentState != nullptr && segmentState == current_);
    if (!everything && !named) return S_OK;
    playback = DetachCurrentLocked(true, &drop);
  }
  if (playback) plat_sound::Stop(playback);
  if (drop) drop->Drop();
  return S_OK;
}

HRESULT PerformanceObject::SetGraph(IDirectMusicGraph* graph) {
  plat_faults::Note("SetGraph", graph == nullptr ? "NULL" : "graph");
  // No tool graphs exist here; clearing the graph is all there is to do.
  return graph == nullptr ? S_OK : E_INVALIDARG;
}

HRESULT PerformanceObject::SetGlobalParam(REFGUID type, void* data, DWORD size) {
  if (plat_faults::ShouldFail(plat_faults::Fault::SetGlobalParam)) return E_FAIL;
  if (data == nullptr) return E_POINTER;
  if (type != kGuidPerfMasterVolume) return E_NOTIMPL;
  if (size != sizeof(LONG)) return E_INVALIDARG;
  LONG volume = 0;
  memcpy(&volume, data, sizeof volume);
  RecordMasterVolume(volume);
  LONG applied = std::min(std::max(volume, kQuietestVolume), kLoudestVolume);
  plat_sound::SetMasterGainDb(applied / 100.0);
  return S_OK;
}

void PerformanceObject::ShutDownState() {
  SegmentStateObject* drop = nullptr;
  int playback = 0;
  {
    std::lock_guard<std::mutex> lock(DmLock());
    playback = DetachCurrentLocked(false, &drop);
    for (Queued& queued : queue_) {
      if (queued.state) queued.state->Drop();
      delete queued.message;
    }
    queue_.clear();
    notifyEvent_ = nullptr;
    segmentNotifications_ = false;
    initialised_ = false;
  }
  if (playback) plat_sound::Stop(playback);
  if (drop) drop->Drop();
}

HRESULT PerformanceObject::CloseDown() {
  plat_faults::Count(plat_faults::Fault::CloseDown);
  ShutDownState();
  return S_OK;
}

HRESULT CreatePerformance(REFIID iid, void** object) {
  if (iid != kIidUnknown && iid != kIidPerformance && iid != kIidPerformance2)
    return E_NOINTERFACE;
  *object = static_cast<IDirectMusicPerformance*>(new PerformanceObject());
  return S_OK;
}

}  // namespace plat_media
