// The sound core's output as the media devices open it.
#include <stdlib.h>

#include <mutex>

#include "platform/linux/media/media_internal.h"
#include "platform/linux/plat_sound.h"

namespace {

// The output runs threads of its own; a process that ends with them still
// running is aborted, so they are stopped before the statics go.
void CloseOutputAtExit() { plat_sound::CloseOutput(); }

}  // namespace

namespace plat_media {

int OpenSharedOutput() {
  int result = plat_sound::OpenOutput();
  if (result == 0) {
    static std::once_flag registered;
    std::call_once(registered, [] { atexit(CloseOutputAtExit); });
  }
  return result;
}

}  // namespace plat_media
