#!/usr/bin/env python3
"""The songs of the Wine playback table, and what each must sound as.

Writes the songs into a folder, and beside them songs.json: for each song
its file name and the MIDI messages it holds, each with its time in seconds
from the song's start, in the order a sequencer must send them (by time,
then by track, then as the track has them). The songs are short, and each
plays keys of its own, so a recording tells which song played.

Usage: playback_songs.py FOLDER
"""
import json
import os
import struct
import sys

DIVISION = 480  # ticks per quarter note


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def chunk(name, body):
    return name + struct.pack(">I", len(body)) + body


def track_bytes(events):
    """events: (tick, bytes) in the track's order; the end of track follows
    at the last event's tick."""
    out = b""
    last = 0
    for tick, data in events:
        out += vlq(tick - last) + data
        last = tick
    return chunk(b"MTrk", out + b"\x00\xff\x2f\x00")


def tempo_event(micros_per_quarter):
    return b"\xff\x51\x03" + struct.pack(">I", micros_per_quarter)[1:]


def smf(tracks, fmt):
    header = chunk(b"MThd", struct.pack(">HHH", fmt, len(tracks), DIVISION))
    return header + b"".join(track_bytes(t) for t in tracks)


def rmid(midi):
    """A RIFF file (lengths little-endian, chunks padded to even lengths)."""
    data = b"data" + struct.pack("<I", len(midi)) + midi + b"\0" * (len(midi) & 1)
    return b"RIFF" + struct.pack("<I", 4 + len(data)) + b"RMID" + data


def expected(tracks):
    """The channel messages of all tracks with their times in seconds."""
    merged = []
    for number, events in enumerate(tracks):
        for order, (tick, data) in enumerate(events):
            merged.append((tick, number, order, data))
    merged.sort(key=lambda e: (e[0], e[1], e[2]))
    seconds = 0.0
    tempo = 500000
    at_tick = 0
    out = []
    for tick, _, _, data in merged:
        seconds += (tick - at_tick) * tempo / 1e6 / DIVISION
        at_tick = tick
        if data[0] == 0xFF:
            if data[1] == 0x51:
                tempo = int.from_bytes(data[3:6], "big")
            continue
        out.append([round(seconds, 6), " ".join("%02X" % b for b in data)])
    return out


def notes(channel, keys, start=0, step=DIVISION // 2, length=DIVISION // 2 - 40, velocity=100):
    """A run of keys, one every `step` ticks, each held `length` ticks."""
    events = []
    for n, key in enumerate(keys):
        at = start + n * step
        events.append((at, bytes([0x90 | channel, key, velocity])))
        events.append((at + length, bytes([0x80 | channel, key, 0])))
    events.sort(key=lambda e: e[0])
    return events


# Every song plays a square lead (General MIDI 81), most of them between
# E3 and A4: a piano's release sounds on under its next note, and the two
# beat where a millisecond's difference in time moves the beats; above A4
# the lead's level swings from one 10 ms frame to the next with its
# chorus, which runs on its own clock. A comparison of renders by their
# envelopes would take either for a difference in sound.
LEAD = 80


def one_track(keys):
    return [[(0, bytes([0xC0, LEAD]))] + notes(0, keys)]


def songs():
    made = {}
    # Three short songs of different keys (four notes a quarter apart at 120
    # beats a minute, so each ends 0.96 s after its first note).
    made["A"] = ("a.mid", 0, one_track([57, 59, 60, 62]))
    made["B"] = ("b.mid", 0, one_track([64, 65, 67, 69]))
    made["C"] = ("c.mid", 0, one_track([52, 53, 55, 57]))
    # A longer one to stop in the middle: sixteen notes, 4 s.
    made["L"] = ("long.mid", 0, one_track([55, 57, 59, 60, 62, 64, 65, 67] * 2))
    # Named in code page 932 with a second byte of 0x5C (U+8868), which a
    # program that took the byte for a backslash would cut apart.
    made["S"] = ("\u8868.mid", 0, one_track([58, 60, 62]))
    # A RIFF RMID file around a plain song.
    made["R"] = ("wrapped.rmi", 0, one_track([67, 69, 71]))
    # Tempo changes: 120, then 60, then 240 beats a minute, four notes each
    # (a quarter apart, so 0.5 s, then 1 s, then 0.25 s apart).
    tempo = [(0, tempo_event(500000)), (4 * DIVISION, tempo_event(1000000)),
             (8 * DIVISION, tempo_event(250000))]
    keys = [81, 83, 84, 86, 88, 89, 91, 93, 95, 96, 98, 100]
    played = notes(0, keys, step=DIVISION, length=DIVISION // 2)
    made["T"] = ("tempo.mid", 0, [sorted(tempo + [(0, bytes([0xC0, LEAD]))] + played, key=lambda e: e[0])])
    # Format 1: a tempo track, and three tracks whose events share ticks; a
    # sequencer sends the events of one tick track by track.
    conductor = [(0, tempo_event(600000)), (4 * DIVISION, tempo_event(400000))]
    first = [(0, bytes([0xC0, LEAD]))] + notes(0, [43, 45, 47, 48, 50, 52], step=DIVISION, length=DIVISION)
    second = [(0, bytes([0xC1, LEAD]))] + notes(1, [55, 57, 59, 60, 62, 64], step=DIVISION, length=DIVISION)
    third = [(0, bytes([0xC2, LEAD]))] + notes(2, [79, 84], step=3 * DIVISION, length=3 * DIVISION)
    made["F"] = ("tracks.mid", 1, [conductor, first, second, third])
    return made


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    manifest = {}
    for name, (file_name, fmt, tracks) in songs().items():
        data = smf(tracks, fmt)
        if file_name.endswith(".rmi"):
            data = rmid(data)
        with open(os.path.join(folder, file_name), "wb") as out:
            out.write(data)
        manifest[name] = {"file": file_name, "events": expected(tracks)}
    # Not a song at all: the list stops at it.
    with open(os.path.join(folder, "broken.mid"), "wb") as out:
        out.write(b"this is no MIDI file\n" * 4)
    manifest["X"] = {"file": "broken.mid", "events": []}
    with open(os.path.join(folder, "songs.json"), "w") as out:
        json.dump(manifest, out, indent=1, ensure_ascii=False)


if __name__ == "__main__":
    main()
