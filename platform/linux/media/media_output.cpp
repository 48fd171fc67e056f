// The sound core's output as the media devices open it (the output closes
// itself at the process's end).
#include "platform/linux/media/media_internal.h"
#include "platform/linux/plat_sound.h"

namespace plat_media {

int OpenSharedOutput(bool atSetup) { return plat_sound::OpenOutput(atSetup); }

}  // namespace plat_media
