// Our own PulseAudio playback stream (pulse_stream.cpp), for the system's
// sink. Renders only through the function handed to PulseStart; calls
// nothing else of the part (it takes only the render's types from sequencer.h).
#pragma once

#include <string>

#include "platform/linux/sound/sequencer.h"

namespace plat_sound {

typedef RenderState (*PulseRender)(float* left, float* right, int frames, RenderMode mode);
// Connects to the server and starts the thread that renders through
// `render`, waiting for the connection 80 ms at most: true when it is made
// or still being made on that thread (which says on standard error when it
// gives up), false (with *why) when the server refused it at once or there
// is none. `revived`: the output was lost, and its return is said.
bool PulseStart(PulseRender render, bool revived, std::string* why);
// True once the stream failed (the server went away or stopped answering;
// said once on standard error), or when none is open.
bool PulseFailed();
// True while the stream rests by choice (nothing plays): its renderer is
// idle, and no stand-in is needed.
bool PulseResting();
// The server's buffer, in frames, as granted (as asked until then).
int PulseLatencyFrames();
// Wakes the stream's renderer for a Play or Stop (nothing when none runs).
void PulseNudge();
// The current song's name, shown by mixers (UTF-8; other names are kept
// out).
void PulseSetMediaName(const char* name);
// Ends the stream; `drain`: what the server holds is played out first
// (bounded), for a close after a natural end.
void PulseStop(bool drain);

}  // namespace plat_sound
