// What the media part records for the tests, and its reset between tests.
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

std::vector<const uint8_t*> LoaderImages() {
  std::lock_guard<std::mutex> lock(gRecordLock);
  return gLoaderImages;
}

long MasterVolume() {
  std::lock_guard<std::mutex> lock(gRecordLock);
  return gMasterVolume;
}

void ResetForTests() {
  ResetMci();
  ResetCom();
  std::lock_guard<std::mutex> lock(gRecordLock);
  gLoaderImages.clear();
  gMasterVolume = 0;
}

}  // namespace plat_media
