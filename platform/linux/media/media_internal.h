// platform/linux/media: the layer's MCI sequencer, COM runtime, DirectSound and DirectMusic objects.
// May include: platform/linux/win32/*.h, platform/linux/plat_*.h, the C and C++ libraries.
//
// What the media files share besides the DirectMusic objects.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/linux/plat_records.h"

namespace plat_media {

// The sequence name at the start of a song file's first track (UTF-8 from
// code page 932), or empty; never reads outside [data, data + size).
std::string SongNameInImage(const uint8_t* data, size_t size);

// True when the calling thread has started COM and not yet ended it.
bool ComStartedOnThisThread();
void ResetCom();

// The MCI command log, and closing every device for a fresh test.
std::vector<plat_records::MciCommand> MciCommandLog();
void ResetMci();

// The loader images handed to GetObject (the first 4 096 since the reset) and
// the master volume last set on a performance (media_records.cpp).
std::vector<const uint8_t*> LoaderImages();
long MasterVolume();

// Closes every MCI device, ends COM on the thread and forgets the records.
// DirectMusic objects belong to the program that made them and are left alone.
void ResetForTests();

}  // namespace plat_media
