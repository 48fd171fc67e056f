// Small standard MIDI files for fixture songs, made by the tests themselves
// through the one writer (smf_writer/smf_writer.h), which new code may use
// directly.
#pragma once

#include <stddef.h>

#include <string>

// Appends `value` as a MIDI variable-length quantity.
void PutMidiVariable(std::string* out, unsigned long value);

// Appends `value` as four big-endian bytes.
void PutBigEndian32(std::string* out, unsigned long value);

// One track of `seconds` (at least one tick): tempo 120, instrument `program`
// (0: piano), one middle C held to the end; 480 ticks a quarter. `format`
// goes into the header (0 or 1, one track either way); `textLength` > 0 adds
// a text event of that many bytes first, to make a file of a chosen size.
std::string FixtureMidi(double seconds, int format = 0, size_t textLength = 0, int program = 0);

// A square-wave tone (Lead 1) of `key` sounding `tone` seconds, then
// `silence` seconds that still belong to the song (it ends at its last
// event, a controller change); 480 ticks a quarter at 120 beats a minute.
// Format 0 is one track; format 1 a tempo track and a note track.
std::string ToneSong(double tone, double silence, int key, int format = 0);
