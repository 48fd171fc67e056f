// platform/linux/sound: the layer's MIDI file parser, sequencer, FluidSynth and output sinks (plat_sound.h).
// May include: platform/linux/plat_sound.h, platform/linux/plat_faults.h, libc and C++, FluidSynth, ALSA, PulseAudio, GLib.
//
// The part's floors, lowest to highest. A module calls only the floors
// below its own; what must reach up is a function pointer handed down.
//   1. the parser (smf_parse.cpp, this header) and the event log
//      (event_log.h): they call nothing of the part;
//   2. the synthesizer (synth.h): the one FluidSynth instance;
//   3. the sequencer (sequencer.h): calls the synthesizer and the event
//      log; the output's wake-up and revive come with SeqAttach;
//   4. the sinks' clock (sink.h, sink_clock.cpp): the clock threads' wake,
//      sleep and time, and which threads render; calls nothing of the part;
//   5. the PulseAudio stream (pulse_stream.h): renders through the function
//      its sink hands it, calls nothing else of the part;
//   6. the sinks (sink_system.cpp, sink_silent.cpp, wav_writer.cpp, their
//      rows in sink.h): call the sequencer's render, the clock, the
//      synthesizer's settings and the PulseAudio stream;
//   7. the output (output.cpp): the table of sinks, open and close (the
//      entry points of plat_sound.h); calls every floor below.
//
// This header: the parsed form of a song, made by the parser and walked by
// the sequencer; the parser calls nothing of ours.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "platform/linux/plat_sound.h"

namespace plat_sound {

// Every song is timed at the one rate the synthesizer runs at.
constexpr int kSampleRate = 44100;

// A song is kept compact, about the size of its file: its tracks merged into
// one stream of entries in time order (equal ticks in track order), each a
// delta time in ticks as a variable-length number, then
//   0x80..0xEF  a channel message with its data bytes (one for program
//               change and channel pressure, else two), its status always
//               written;
//   0xF0        system exclusive: its length as a variable-length number,
//               the bytes between F0 and the closing F7;
//   0xFF        a tempo change: three bytes, microseconds per quarter note.
// Ticks become frames as the stream is walked (SongCursor).
constexpr uint8_t kStreamSysex = 0xF0;
constexpr uint8_t kStreamTempo = 0xFF;
constexpr uint32_t kDefaultTempo = 500000;  // microseconds per quarter: 120 bpm

struct Song {
  std::vector<uint8_t> stream;
  // The presets its program changes select, as bank << 7 | program, sorted,
  // each once: loaded before it plays so that no sample is read from disk
  // while it sounds.
  std::vector<uint16_t> presets;
  double seconds = 0;     // time of the last event, end-of-track included
  uint64_t endFrame = 0;  // the same in frames: where the natural end is
  uint32_t ticks = 0;
  uint32_t division = 0;  // ticks per quarter (under SMPTE timing, at 120 bpm)
  uint32_t ticksPerQuarter = 0;     // the file's, 0 under SMPTE timing
  double smpteTicksPerSecond = 0;   // under SMPTE timing, else 0
};

// One entry of the stream as the sequencer takes it: a channel message, a
// system exclusive message (its bytes at Song::stream[sysexOffset], without
// F0 and the closing F7) or a tempo change (status 0xFF, nothing to send).
struct SongEvent {
  uint64_t frame;     // when, in output frames from the song's start
  uint64_t tick;      // when, in the song's ticks
  uint8_t status;     // 0x80..0xEF, 0xF0 for system exclusive, 0xFF for tempo
  uint8_t data1;
  uint8_t data2;
  size_t sysexOffset;
  uint32_t sysexLength;
};

// Where a walk through a song's stream is, with the tempo in force there.
struct SongCursor {
  size_t position = 0;
  uint64_t tick = 0;
  uint32_t tempo = kDefaultTempo;
  uint64_t tempoTick = 0;     // where the tempo took over
  double tempoSeconds = 0;
};

// The next entry of the stream into *event, its frame from the tempo map;
// false at the end. Constant work for each entry.
bool NextSongEvent(const Song* song, SongCursor* cursor, SongEvent* event);
// Seconds from the song's start to `tick`, at or after the cursor's tempo change.
double SecondsAt(const Song* song, const SongCursor& cursor, uint64_t tick);
// Frames for a time, kept within what the counters hold.
uint64_t FramesAt(double seconds);

}  // namespace plat_sound
