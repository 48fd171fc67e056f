// What the media files share besides the DirectMusic objects.
#pragma once

#include <string>
#include <vector>

#include "platform/testhooks.h"

namespace plat_media {

// Opens the sound core's output (0, or nonzero when none can be opened) and
// makes sure it is closed when the process ends.
int OpenSharedOutput();

// True when the calling thread has started COM and not yet ended it.
bool ComStartedOnThisThread();
void ResetCom();

// The MCI command log, and closing every device for a fresh test.
std::vector<testhooks::MciCommand> MciCommandLog();
void ResetMci();

}  // namespace plat_media
