// DirectSound's device object: it stands for the sound core's output, which
// the performance plays through.
#include <atomic>
#include <string>

#include "platform/linux/media/media_ids.h"
#include "platform/linux/media/media_internal.h"
#include "platform/linux/plat_faults.h"
#include "platform/linux/plat_sound.h"

namespace {

const DWORD kLowestLevel = 1;   // DSSCL_NORMAL
const DWORD kHighestLevel = 4;  // DSSCL_WRITEPRIMARY

class DirectSoundObject final : public IDirectSound {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (iid != plat_media::kIidUnknown && iid != plat_media::kIidDirectSound)
      return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IDirectSound*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1) + 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    plat_faults::Count(plat_faults::Fault::ReleaseDirectSound);
    ULONG left = refs_.fetch_sub(1) - 1;
    // The output stays open: the sound core is shared with the MCI device.
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD level) override {
    plat_faults::Note("SetCooperativeLevel", std::to_string(level).c_str());
    if (plat_faults::ShouldFail(plat_faults::Fault::SetCooperativeLevel)) return DSERR_GENERIC;
    if (window == nullptr || level < kLowestLevel || level > kHighestLevel) return E_INVALIDARG;
    return DS_OK;
  }

 private:
  ~DirectSoundObject() {}
  std::atomic<ULONG> refs_{1};
};

}  // namespace

extern "C" HRESULT WINAPI DirectSoundCreate(const GUID* device, LPDIRECTSOUND* directSound,
                                            LPUNKNOWN outer) {
  if (directSound == nullptr) return E_INVALIDARG;
  *directSound = nullptr;
  if (plat_faults::ShouldFail(plat_faults::Fault::DirectSoundCreate)) return DSERR_NODRIVER;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  // Only the default device exists.
  if (device != nullptr) return DSERR_NODRIVER;
  // Made while the program sets up, which closes when it fails.
  if (plat_sound::OpenOutput(true) != 0) return DSERR_NODRIVER;
  *directSound = new DirectSoundObject();
  return DS_OK;
}
