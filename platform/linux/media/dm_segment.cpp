// Segments made by the loader from Standard MIDI Files, and the states that
// PlaySegment hands out.
#include <limits.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/linux/media/dm_objects.h"
#include "platform/linux/media/media_ids.h"
#include "platform/linux/plat_faults.h"

namespace {

// Music time runs at 768 ticks per quarter note, whatever the file's division.
const uint64_t kMusicTicksPerQuarter = 768;

std::mutex g_segmentLock;
std::vector<const void*> g_segments;  // live segments, as IDirectMusicSegment pointers

}  // namespace

namespace plat_media {

SegmentObject::SegmentObject(plat_sound::Song* song, std::string name)
    : song_(song), name_(std::move(name)) {
  std::lock_guard<std::mutex> lock(g_segmentLock);
  g_segments.push_back(static_cast<IDirectMusicSegment*>(this));
}

SegmentObject::~SegmentObject() {
  {
    std::lock_guard<std::mutex> lock(g_segmentLock);
    g_segments.erase(std::find(g_segments.begin(), g_segments.end(),
                              static_cast<const void*>(static_cast<IDirectMusicSegment*>(this))));
  }
  plat_sound::FreeSong(song_);
}

bool SegmentObject::IsLive(const void* candidate) {
  std::lock_guard<std::mutex> lock(g_segmentLock);
  return std::find(g_segments.begin(), g_segments.end(), candidate) != g_segments.end();
}

HRESULT SegmentObject::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (iid != kIidUnknown && iid != kIidSegment && iid != kIidSegment2) return E_NOINTERFACE;
  AddRef();
  *object = static_cast<IDirectMusicSegment*>(this);
  return S_OK;
}

ULONG SegmentObject::AddRef() { return refs_.fetch_add(1) + 1; }

ULONG SegmentObject::Release() {
  plat_faults::Count(plat_faults::Fault::ReleaseSegment);
  return Drop();
}

ULONG SegmentObject::Drop() {
  ULONG left = refs_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

HRESULT SegmentObject::GetLength(MUSIC_TIME* length) {
  if (plat_faults::ShouldFail(plat_faults::Fault::GetLength)) return E_FAIL;
  if (length == nullptr) return E_POINTER;
  uint64_t ticks = plat_sound::SongTicks(song_);
  uint64_t division = plat_sound::SongDivision(song_);
  uint64_t music = division == 0 ? 0 : ticks * kMusicTicksPerQuarter / division;
  *length = (MUSIC_TIME)std::min<uint64_t>(music, (uint64_t)LONG_MAX);
  return S_OK;
}

HRESULT SegmentObject::SetParam(REFGUID type, DWORD groupBits, DWORD index, MUSIC_TIME time,
                                void* param) {
  // One track group, set from the start: the group, index and time name
  // nothing more specific here.
  (void)groupBits;
  (void)index;
  (void)time;
  // The sound core always plays a segment as the Standard MIDI File it came
  // from, so that mode needs no switch.
  if (type == kGuidStandardMidiFile)
    return plat_faults::ShouldFail(plat_faults::Fault::SetParamStandardMidiFile) ? E_FAIL : S_OK;
  if (type == kGuidDownload || type == kGuidUnload) {
    if (type == kGuidDownload && plat_faults::ShouldFail(plat_faults::Fault::SetParamDownload)) return E_FAIL;
    // The instruments go to a performance; nothing else can take them.
    {
      std::lock_guard<std::mutex> lock(DmLock());
      if (!PerformanceObject::IsLive(param)) return E_INVALIDARG;
    }
    // The synthesizer's soundfont holds every General MIDI instrument: there
    // is nothing to download or unload.
    return S_OK;
  }
  return E_NOTIMPL;
}

SegmentStateObject::SegmentStateObject(SegmentObject* segment) : segment_(segment) {
  segment_->Hold();
}

SegmentStateObject::~SegmentStateObject() { segment_->Drop(); }

HRESULT SegmentStateObject::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (iid != kIidUnknown && iid != kIidSegmentState) return E_NOINTERFACE;
  AddRef();
  *object = static_cast<IDirectMusicSegmentState*>(this);
  return S_OK;
}

ULONG SegmentStateObject::AddRef() { return refs_.fetch_add(1) + 1; }

ULONG SegmentStateObject::Release() {
  plat_faults::Count(plat_faults::Fault::ReleaseSegmentState);
  return Drop();
}

ULONG SegmentStateObject::Drop() {
  ULONG left = refs_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

}  // namespace plat_media
