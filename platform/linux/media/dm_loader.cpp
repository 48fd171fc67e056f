// The DirectMusic loader: turns a Standard MIDI File image in memory into a
// segment.
#include "platform/linux/media/dm_objects.h"
#include "platform/linux/media/media_ids.h"
#include "platform/linux/media/media_internal.h"
#include "platform/linux/plat_faults.h"

namespace {

// DMUS_OBJECTDESC's size on the 32-bit system, which ends right after
// pbMemData; a descriptor of that size has no stream field to read.
const DWORD kDescriptorSize32 = 848;
// An image larger than this is no MIDI file anyone plays.
const LONGLONG kLargestImage = 64ll * 1024 * 1024;

}  // namespace

namespace plat_media {

HRESULT LoaderObject::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (iid != kIidUnknown && iid != kIidLoader) return E_NOINTERFACE;
  AddRef();
  *object = static_cast<IDirectMusicLoader*>(this);
  return S_OK;
}

ULONG LoaderObject::AddRef() { return refs_.fetch_add(1) + 1; }

ULONG LoaderObject::Release() {
  plat_faults::Count(plat_faults::Fault::ReleaseLoader);
  ULONG left = refs_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

HRESULT LoaderObject::GetObject(LPDMUS_OBJECTDESC descriptor, REFIID iid, LPVOID* object) {
  if (object == nullptr || descriptor == nullptr) return E_POINTER;
  *object = nullptr;
  if (descriptor->dwSize != kDescriptorSize32 && descriptor->dwSize != sizeof(DMUS_OBJECTDESC))
    return E_INVALIDARG;
  bool fromMemory = (descriptor->dwValidData & DMUS_OBJ_MEMORY) != 0;
  if (fromMemory) RecordLoaderImage(descriptor->pbMemData);
  if (plat_faults::ShouldFail(plat_faults::Fault::GetObject)) return E_FAIL;
  if ((descriptor->dwValidData & DMUS_OBJ_CLASS) == 0) return E_INVALIDARG;
  if (descriptor->guidClass != kClsidSegment) return REGDB_E_CLASSNOTREG;
  if (iid != kIidUnknown && iid != kIidSegment && iid != kIidSegment2) return E_NOINTERFACE;
  // Segments come from memory images only; files and streams are read by the
  // programs themselves.
  if (!fromMemory) return E_NOTIMPL;
  if (descriptor->pbMemData == nullptr || descriptor->llMemLength <= 0) return E_INVALIDARG;
  if (descriptor->llMemLength > kLargestImage) return E_OUTOFMEMORY;

  plat_sound::Song* song = nullptr;
  if (plat_sound::ParseSong(descriptor->pbMemData, (size_t)descriptor->llMemLength, &song) !=
      plat_sound::kParseOk) {
    if (song) plat_sound::FreeSong(song);
    return DMUS_E_UNSUPPORTED_STREAM;
  }
  std::string name = SongNameInImage(descriptor->pbMemData, (size_t)descriptor->llMemLength);
  *object = static_cast<IDirectMusicSegment*>(new SegmentObject(song, name));
  return S_OK;
}

HRESULT CreateLoader(REFIID iid, void** object) {
  if (iid != kIidUnknown && iid != kIidLoader) return E_NOINTERFACE;
  *object = static_cast<IDirectMusicLoader*>(new LoaderObject());
  return S_OK;
}

}  // namespace plat_media
