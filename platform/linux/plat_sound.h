// The layer's one synthesizer, shared by its MCI sequencer and its
// DirectMusic performance: Standard MIDI File parsing, a sample-accurate
// sequencer, FluidSynth, and the output sinks. Not seen by the programs.
//
// Settings (the platform's own environment, never read by the programs):
//   SONREL_SOUNDFONT  path of the SF2 soundfont; default the system's General
//                     MIDI soundfont (/usr/share/sounds/sf2/default-GM.sf2,
//                     else TimGM6mb)
//   SONREL_AUDIO      "system" (default: our PulseAudio stream, which PipeWire
//                     serves too, else ALSA through FluidSynth's driver),
//                     "none" (silent, still real time),
//                     "wav:PATH" (a WAV file written in real time)
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace plat_sound {

// ------------------------------------------------------------------ songs
struct Song;

enum ParseResult {
  kParseOk = 0,
  kParseNotMidi,      // no MThd header (after RMID unwrapping)
  kParseMalformed,    // truncated, bad chunk length, bad variable-length number, ...
  kParseUnsupported,  // format 2, SMPTE division we cannot time, zero tracks, ...
};

// Parses a Standard MIDI File image (formats 0 and 1), or a RIFF RMID file
// wrapping one. Never reads outside [data, data + size). On success *song
// owns copies of what it needs; the caller may free `data`.
ParseResult ParseSong(const uint8_t* data, size_t size, Song** song);
void FreeSong(Song* song);

// Time of the song's last event, from its start.
double SongSeconds(const Song* song);
// Length in the song's own ticks (the last event's tick).
uint32_t SongTicks(const Song* song);
// Ticks per quarter note of the song's division. A song timed in SMPTE
// frames has no quarter note: it gives the ticks of one at 120 bpm.
uint32_t SongDivision(const Song* song);

// ------------------------------------------------------------------ output
// Opens the synthesizer and the output sink (idempotent; the first call loads
// the soundfont). Returns 0, or nonzero when no output can be opened: the
// soundfont is missing (a clear message goes to standard error), or the
// system audio cannot be opened. `atSetup`: the program opens it while it
// sets up and closes when it cannot, so the message says to start the
// program again once a sound server runs (else: to press PLAY again).
int OpenOutput(bool atSetup = false);
// Loads the soundfont and the channels' default samples on a thread of its
// own (once per process; the output itself is not opened), so that the
// first OpenOutput and Play need not wait for them. Quiet when there is no
// soundfont: OpenOutput reports that as before. Joined at exit.
void WarmUpInBackground();
// Closes the sink and the synthesizer; the next OpenOutput opens them again.
void CloseOutput();

// Master gain in decibels (0 is unity), applied to everything played.
void SetMasterGainDb(double db);

// Between tests: nothing plays and the gain is back at unity.
void ResetForTests();

// ------------------------------------------------------------------ playback
// Why a playback ended.
enum EndReason {
  kEndNatural = 0,  // the time of the last event was reached
  kEndStopped = 1,  // Stop, or a newer Play on the same channel took over
};

// Called on the sequencer's thread, exactly once per playback.
typedef void (*EndCallback)(void* context, int playbackId, EndReason reason);

// Loads the samples of the instruments `song` uses, so that its Play starts
// sounding at once (Play loads what is missing itself). Optional; call it
// when the song is loaded, while the output is open.
void PreloadSong(const Song* song);

// Starts `song` from its beginning (the song must outlive the playback) and
// returns a playback id (> 0), or 0 when no output is open. One song sounds
// at a time: a playback that still runs is stopped first (its callback gets
// kEndStopped). The callback fires for the natural end at the time of the
// last event, not when the release tails have died away.
int Play(const Song* song, EndCallback callback, void* context);

// Stops the playback if it still runs: all sounds off at once, release tails
// included; its callback gets kEndStopped before Stop returns (called from
// inside an end callback, right after that callback returns). An id that has
// already ended is ignored.
void Stop(int playbackId);

// The song about to play, by name (UTF-8), as the system's mixer lists the
// program's stream; a name that is not UTF-8 keeps the last one.
void NameNowPlaying(const char* name);

}  // namespace plat_sound
