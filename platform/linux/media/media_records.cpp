// What the media part records for the tests, and its reset between tests.
#include <mutex>
#include <vector>

#include "platform/linux/media/dm_objects.h"
#include "platform/linux/media/media_internal.h"
#include "platform/linux/plat_faults.h"

namespace {

std::mutex g_recordLock;
std::vector<const uint8_t*> g_loaderImages;
// For tests only; a long run of songs must not grow it without end.
const size_t kLoaderImageLimit = 4096;
long g_masterVolume = 0;

}  // namespace

namespace plat_media {

void RecordLoaderImage(const uint8_t* image) {
  if (!plat_faults::Recording()) return;
  std::lock_guard<std::mutex> lock(g_recordLock);
  if (g_loaderImages.size() < kLoaderImageLimit) g_loaderImages.push_back(image);
}

void RecordMasterVolume(long hundredthsOfDb) {
  std::lock_guard<std::mutex> lock(g_recordLock);
  g_masterVolume = hundredthsOfDb;
}

std::vector<const uint8_t*> LoaderImages() {
  std::lock_guard<std::mutex> lock(g_recordLock);
  return g_loaderImages;
}

long MasterVolume() {
  std::lock_guard<std::mutex> lock(g_recordLock);
  return g_masterVolume;
}

void ResetForTests() {
  ResetMci();
  ResetCom();
  std::lock_guard<std::mutex> lock(g_recordLock);
  g_loaderImages.clear();
  g_masterVolume = 0;
}

}  // namespace plat_media
