// The layer's DirectMusic objects: performance, loader, segment and segment
// state. Shared by the files that implement them, not seen by the programs.
//
// Locking: one mutex (DmLock) guards every performance's state and their
// registry. The sound core is never called with it held, because the core
// calls back into the performance from its own thread. Segments keep their
// own registry lock, so dropping a reference is safe with DmLock held; a
// performance drops the reference to what played only after the sound core
// has stopped it, so a song is never freed while it sounds.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <map>
#include <string>
#include <stdint.h>

#include "platform/linux/plat_sound.h"
#include "platform/linux/win32/directmusic.h"

namespace plat_media {

std::mutex& DmLock();

class SegmentObject final : public IDirectMusicSegment {
 public:
  // Takes ownership of `song`; registers itself as a live segment.
  SegmentObject(plat_sound::Song* song, std::string name);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetLength(MUSIC_TIME* length) override;
  HRESULT STDMETHODCALLTYPE SetParam(REFGUID type, DWORD groupBits, DWORD index,
                                     MUSIC_TIME time, void* param) override;

  // References the layer holds itself: not counted as the program's calls.
  void Hold() { refs_.fetch_add(1); }
  ULONG Drop();

  const plat_sound::Song* song() const { return song_; }
  // The song's own name, for the system's mixer (may be empty).
  const std::string& name() const { return name_; }

  static bool IsLive(const void* candidate);

 private:
  ~SegmentObject();
  std::atomic<ULONG> refs_{1};
  plat_sound::Song* song_;
  std::string name_;
};

class SegmentStateObject final : public IDirectMusicSegmentState {
 public:
  // Holds a reference to `segment` for its whole life.
  explicit SegmentStateObject(SegmentObject* segment);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  void Hold() { refs_.fetch_add(1); }
  ULONG Drop();
  SegmentObject* segment() const { return segment_; }

 private:
  ~SegmentStateObject();
  std::atomic<ULONG> refs_{1};
  SegmentObject* segment_;
};

class PerformanceObject final : public IDirectMusicPerformance {
 public:
  PerformanceObject();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE Init(IDirectMusic** music, LPDIRECTSOUND directSound,
                                 HWND window) override;
  HRESULT STDMETHODCALLTYPE PlaySegment(IDirectMusicSegment* segment, DWORD flags,
                                        LONGLONG startTime,
                                        IDirectMusicSegmentState** segmentState) override;
  HRESULT STDMETHODCALLTYPE Stop(IDirectMusicSegment* segment,
                                 IDirectMusicSegmentState* segmentState, MUSIC_TIME time,
                                 DWORD flags) override;
  HRESULT STDMETHODCALLTYPE FreePMsg(DMUS_PMSG* message) override;
  HRESULT STDMETHODCALLTYPE SetGraph(IDirectMusicGraph* graph) override;
  HRESULT STDMETHODCALLTYPE SetNotificationHandle(HANDLE event, REFERENCE_TIME minimum) override;
  HRESULT STDMETHODCALLTYPE GetNotificationPMsg(DMUS_NOTIFICATION_PMSG** message) override;
  HRESULT STDMETHODCALLTYPE AddNotificationType(REFGUID type) override;
  HRESULT STDMETHODCALLTYPE AddPort(IDirectMusicPort* port) override;
  HRESULT STDMETHODCALLTYPE SetGlobalParam(REFGUID type, void* data, DWORD size) override;
  HRESULT STDMETHODCALLTYPE CloseDown() override;

  // Caller holds DmLock.
  static bool IsLive(const void* candidate);
  // The most recently created performance still alive, or null. Caller holds DmLock.
  static PerformanceObject* Newest();
  // Queues a segment notification and signals the handle, as a segment would
  // (`state` may be null). Caller holds DmLock.
  void QueueLocked(DWORD option, SegmentStateObject* state);

 private:
  ~PerformanceObject();
  static void OnPlaybackEnd(void* context, int playbackId, plat_sound::EndReason reason);
  // Ends the current playback's bookkeeping; returns the playback id to stop
  // and the state reference to drop once the sound core has stopped it.
  int DetachCurrentLocked(bool notifyAbort, SegmentStateObject** dropState);
  void ShutDownState();

  struct Queued {
    DMUS_NOTIFICATION_PMSG* message;
    SegmentStateObject* state;  // a held reference, or null
  };

  std::atomic<ULONG> refs_{1};
  // All below guarded by DmLock.
  bool initialised_ = false;
  bool segmentNotifications_ = false;
  HANDLE notifyEvent_ = nullptr;
  std::deque<Queued> queue_;
  std::map<DMUS_NOTIFICATION_PMSG*, SegmentStateObject*> handedOut_;
  SegmentStateObject* current_ = nullptr;  // the layer's reference
  uint64_t currentSeq_ = 0;               // 0: nothing current
  int playbackId_ = 0;
  bool playing_ = false;
  bool startQueued_ = false;
};

class LoaderObject final : public IDirectMusicLoader {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetObject(LPDMUS_OBJECTDESC descriptor, REFIID iid,
                                      LPVOID* object) override;

 private:
  ~LoaderObject() {}
  std::atomic<ULONG> refs_{1};
};

// Creation for CoCreateInstance: E_NOINTERFACE for an interface the class lacks.
HRESULT CreatePerformance(REFIID iid, void** object);
HRESULT CreateLoader(REFIID iid, void** object);

// Test records kept by the DirectMusic side (media_records.cpp).
void RecordLoaderImage(const uint8_t* image);
void RecordMasterVolume(long hundredthsOfDb);

}  // namespace plat_media
