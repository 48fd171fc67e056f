// The hooks of the sound core and the media part: their resets, the MCI
// commands and loader images recorded, the master volume, and a segment
// notification queued as if a segment had sent it.
#include <stdint.h>

#include <mutex>
#include <vector>

#include "platform/linux/media/dm_objects.h"
#include "platform/linux/media/media_internal.h"
#include "platform/linux/plat_sound.h"
#include "platform/linux/testhooks/hooks_internal.h"
#include "platform/testhooks.h"

namespace testhooks_parts {

void RegisterSound() { RegisterReset(plat_sound::ResetForTests); }

void RegisterMedia() { RegisterReset(plat_media::ResetForTests); }

}  // namespace testhooks_parts

namespace testhooks {

std::vector<MciCommand> MciCommands() { return plat_media::MciCommandLog(); }

std::vector<const uint8_t*> LoaderImages() { return plat_media::LoaderImages(); }

long PerformanceMasterVolume() { return plat_media::MasterVolume(); }

void QueueNotification(DWORD option) {
  std::lock_guard<std::mutex> lock(plat_media::DmLock());
  plat_media::PerformanceObject* performance = plat_media::PerformanceObject::Newest();
  if (performance) performance->QueueLocked(option, nullptr);
}

}  // namespace testhooks
