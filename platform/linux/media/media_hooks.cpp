// The test hooks of the media part, and its reset between tests.
#include <mutex>
#include <vector>

#include "platform/linux/media/dm_objects.h"
#include "platform/linux/media/media_internal.h"
#include "platform/linux/plat_faults.h"

namespace {

std::mutex gRecordLock;
std::vector<const uint8_t*> gLoaderImages;
// For tests only; a long run of songs must not grow it without end.
const size_t kLoaderImageLimit = 4096;
long gMasterVolume = 0;

}  // namespace

namespace plat_media {

void RecordLoaderImage(const uint8_t* image) {
  if (!plat_faults::Recording()) return;
  std::lock_guard<std::mutex> lock(gRecordLock);
  if (gLoaderImages.size() < kLoaderImageLimit) gLoaderImages.push_back(image);
}

void RecordMasterVolume(long hundredthsOfDb) {
  std::lock_guard<std::mutex> lock(gRecordLock);
  gMasterVolume = hundredthsOfDb;
}

}  // namespace plat_media

namespace testhooks {

std::vector<MciCommand> MciCommands() { return plat_media::MciCommandLog(); }

std::vector<const uint8_t*> LoaderImages() {
  std::lock_guard<std::mutex> lock(gRecordLock);
  return gLoaderImages;
}

long PerformanceMasterVolume() {
  std::lock_guard<std::mutex> lock(gRecordLock);
  return gMasterVolume;
}

void QueueNotification(DWORD option) {
  std::lock_guard<std::mutex> lock(plat_media::DmLock());
  plat_media::PerformanceObject* performance = plat_media::PerformanceObject::Newest();
  if (performance) performance->QueueLocked(option, nullptr);
}

}  // namespace testhooks

// Closes every MCI device and forgets the records. DirectMusic objects belong
// to the program that made them and are left alone.
extern "C" void PlatResetMedia() {
  plat_media::ResetMci();
  plat_media::ResetCom();
  std::lock_guard<std::mutex> lock(gRecordLock);
  gLoaderImages.clear();
  gMasterVolume = 0;
}
