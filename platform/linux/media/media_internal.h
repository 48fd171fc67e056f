// platform/linux/media: the layer's MCI sequencer, COM runtime, DirectSound and DirectMusic objects.
// It may include win32/*.h, the plat_*.h seams (sound, ui, text, files, faults) and its own headers.
//
// What the media files share besides the DirectMusic objects.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/linux/plat_records.h"

namespace plat_media {

// Opens the sound core's output (0, or nonzero when none can be opened) and
// makes sure it is closed when the process ends. `atSetup`: opened while the
// program sets up (DirectMusic, DirectSound), whose failure the program
// meets by closing, so the advice is to start it again, not to press PLAY.
int OpenSharedOutput(bool atSetup = false);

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
