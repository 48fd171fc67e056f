// The hooks of the sound core and the media part: their resets, the MCI
// commands and loader images recorded, the master volume, and a segment
// notification queued as if a segment had sent it.
#include <stdint.h>
#include <stdio.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/media/dm_objects.h"
#include "platform/linux/media/media_internal.h"
#include "platform/linux/plat_sound.h"
#include "platform/linux/sound/event_log.h"
#include "platform/linux/sound/song.h"
#include "platform/linux/testhooks/hooks_internal.h"
#include "platform/testhooks.h"

namespace {

FILE* g_sentLog = nullptr;

void WriteSent(void* context, uint64_t frame, const char* what, const uint8_t* bytes, size_t size) {
  FILE* file = static_cast<FILE*>(context);
  fprintf(file, "%llu %s", (unsigned long long)(frame * 1000000 / plat_sound::kSampleRate), what);
  for (size_t i = 0; i < size; i++) fprintf(file, " %02X", bytes[i]);
  fputc('\n', file);
  fflush(file);
}

void StopSentLog() {
  plat_sound::SetSentEventSink(nullptr, nullptr);
  if (g_sentLog) fclose(g_sentLog);
  g_sentLog = nullptr;
}

}  // namespace

namespace testhooks_parts {

void RegisterSound() {
  RegisterReset(plat_sound::ResetForTests);
  RegisterReset(StopSentLog);
}

void RegisterMedia() { RegisterReset(plat_media::ResetForTests); }

}  // namespace testhooks_parts

namespace testhooks {

void LogSentEvents(const std::string& hostPath) {
  StopSentLog();
  if (hostPath.empty()) return;
  g_sentLog = fopen(hostPath.c_str(), "a");
  if (g_sentLog) plat_sound::SetSentEventSink(WriteSent, g_sentLog);
}

std::vector<MciCommand> MciCommands() { return plat_media::MciCommandLog(); }

std::vector<const uint8_t*> LoaderImages() { return plat_media::LoaderImages(); }

long PerformanceMasterVolume() { return plat_media::MasterVolume(); }

void QueueNotification(DWORD option) {
  std::lock_guard<std::mutex> lock(plat_media::DmLock());
  plat_media::PerformanceObject* performance = plat_media::PerformanceObject::Newest();
  if (performance) performance->QueueLocked(option, nullptr);
}

}  // namespace testhooks
