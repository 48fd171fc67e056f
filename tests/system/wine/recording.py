#!/usr/bin/env python3
"""Checks a recording of MIDI output against the songs that should have
played (playback_songs.py's songs.json).

A recording has one message a line, "<microseconds> <what> [hex bytes]",
<what> being open, close, reset, short or long (midi_recorder.c writes it
under Wine). Each play of a song is one stretch from an open to its close.

The expected plays are a pattern of words:
  A      song A, whole: its messages in its order, each at its time from
         the song's first one within 20 ms
  A-     song A from its start, cut short by STOP: what came is the song's
         beginning, then only note-offs, all-notes-off or a reset, so that
         nothing is left sounding
  ?      any one song of the list (LIST), whole
  |      the next play was started by a command (PLAY): nothing came in
         between; without it the next play follows the one before by itself,
         its first note within 50 ms of the previous play's last message
  .      nothing more came
  +      (last) one more play may have come, of a song of the list, cut
         short (even before its first message)

Usage: recording.py SONGS_JSON LIST PATTERN RECORDING [OTHER]
(LIST: the list's song names, comma-separated.) With OTHER, a recording of
the same case elsewhere (the Linux build's), the two are compared play by
play, message by message: the same messages in the same order, each at its
time from the play's first message within 20 ms of the other's (a play cut
short by STOP only as far as both have it; a pattern with "?" picks at
random, and so only the plays' count is compared). Prints what it checked;
exits 1 when something is not as expected.
"""
import json
import sys

TIME_TOLERANCE = 0.020
FOLLOW_TOLERANCE = 0.050


def read_recording(path):
    lines = []
    try:
        with open(path) as source:
            for text in source:
                parts = text.split()
                if len(parts) >= 2:
                    lines.append((int(parts[0]) / 1e6, parts[1], [int(b, 16) for b in parts[2:]]))
    except FileNotFoundError:
        pass
    return lines


def plays_of(lines):
    """The stretches from an open to its close; and what came outside them."""
    plays, stray, current = [], [], None
    for time, what, data in lines:
        if what == "open":
            if current is not None:
                stray.append((time, "open inside a play"))
            current = {"open": time, "messages": [], "close": None, "reset": None}
        elif current is None:
            stray.append((time, what + " " + " ".join("%02X" % b for b in data)))
        elif what == "close":
            current["close"] = time
            plays.append(current)
            current = None
        elif what == "reset":
            current["reset"] = time
        else:
            current["messages"].append((time, data))
    if current is not None:
        plays.append(current)
    return plays, stray


def is_note_on(data):
    return (data[0] & 0xF0) == 0x90 and len(data) > 2 and data[2] > 0


def is_note_off(data):
    return (data[0] & 0xF0) == 0x80 or ((data[0] & 0xF0) == 0x90 and len(data) > 2 and data[2] == 0)


def song_messages(song):
    return [(time, [int(b, 16) for b in text.split()]) for time, text in song["events"]]


def first_key(messages):
    for _, data in messages:
        if is_note_on(data):
            return data[0] & 0x0F, data[1]
    return None


def which_song(play, songs, names):
    key = first_key(play["messages"])
    for name in names:
        if first_key(song_messages(songs[name])) == key:
            return name
    return None


def compare(play, song, whole):
    """Why the play is not the song (whole, or its beginning cut short), or None."""
    got = play["messages"]
    want = song_messages(song)
    if not got:
        return "nothing was sent"
    matched = 0
    while matched < len(got) and matched < len(want) and got[matched][1] == want[matched][1]:
        matched += 1
    if whole and (matched < len(want) or len(got) > len(want)):
        at = got[matched][1] if matched < len(got) else "the end"
        return "message %d is %s, the song has %s" % (
            matched, at, want[matched][1] if matched < len(want) else "no more")
    if not whole and (matched == 0 or matched == len(want)):
        return "%d of the song's %d messages came: not its beginning cut short" % (matched, len(want))
    start_got, start_want = got[0][0], want[0][0]
    for n in range(matched):
        off = (got[n][0] - start_got) - (want[n][0] - start_want)
        if abs(off) > TIME_TOLERANCE:
            return "message %d (%s) came %+.0f ms from its time" % (
                n, " ".join("%02X" % b for b in got[n][1]), off * 1000)
    if whole:
        return None
    # Cut short: the rest only silences, and every note that sounded stops.
    sounding = set()
    for _, data in got[:matched]:
        if is_note_on(data):
            sounding.add((data[0] & 0x0F, data[1]))
        elif is_note_off(data):
            sounding.discard((data[0] & 0x0F, data[1]))
    for _, data in got[matched:]:
        if is_note_off(data):
            sounding.discard((data[0] & 0x0F, data[1]))
        elif (data[0] & 0xF0) == 0xB0 and data[1] in (120, 123):
            sounding = {s for s in sounding if s[0] != data[0] & 0x0F}
        else:
            return "after the stop came %s" % " ".join("%02X" % b for b in data)
    if sounding and play["reset"] is None:
        return "keys %s were left sounding (no note-off, no reset)" % sorted(k for _, k in sounding)
    return None


def last_time(play):
    times = [t for t, _ in play["messages"]] + [t for t in (play["reset"],) if t is not None]
    return max(times) if times else play["open"]


def first_note_time(play):
    for time, data in play["messages"]:
        if is_note_on(data):
            return time
    return None


def messages_text(data):
    return " ".join("%02X" % b for b in data)


def differences(plays, others, pattern):
    """Where two recordings of one case differ."""
    found = []
    # A pattern's "+" is a play that may or may not have begun by the time
    # the case stopped, so either side may hold it and the other not.
    optional = 1 if "+" in pattern.split() else 0
    if abs(len(plays) - len(others)) > optional:
        return ["%d plays here, %d there" % (len(plays), len(others))]
    if len(plays) != len(others):
        plays, others = plays[:-1] if len(plays) > len(others) else plays, \
            others[:-1] if len(others) > len(plays) else others
    if "?" in pattern.split():
        return found
    whole = [w.rstrip("-") == w for w in pattern.split() if w not in ("|", ".", "+")]
    for n, (play, other) in enumerate(zip(plays, others)):
        mine, theirs = play["messages"], other["messages"]
        complete = n < len(whole) and whole[n]
        if complete and len(mine) != len(theirs):
            found.append("play %d: %d messages here, %d there" % (n + 1, len(mine), len(theirs)))
        for m, ((t1, d1), (t2, d2)) in enumerate(zip(mine, theirs)):
            if d1 != d2:
                found.append("play %d, message %d: %s here, %s there" % (
                    n + 1, m, messages_text(d1), messages_text(d2)))
                break
            off = (t1 - mine[0][0]) - (t2 - theirs[0][0])
            if abs(off) > TIME_TOLERANCE:
                found.append("play %d, message %d (%s): %+.0f ms from there" % (
                    n + 1, m, messages_text(d1), off * 1000))
                break
    return found


def main():
    songs_path, list_text, pattern, recording = sys.argv[1:5]
    other = sys.argv[5] if len(sys.argv) > 5 else None
    with open(songs_path) as source:
        songs = json.load(source)
    names = [n for n in list_text.split(",") if n]
    plays, stray = plays_of(read_recording(recording))
    problems = []
    for time, text in stray:
        problems.append("outside any open and close: %s" % text)
    words = pattern.split()
    index = 0
    started_by_command = False
    summary = []
    for word in words:
        if word == "|":
            started_by_command = True
            continue
        if word == ".":
            if index < len(plays):
                problems.append("play %d came after the last expected one" % (index + 1))
            break
        if word == "+":
            extra = plays[index:]
            if len(extra) > 1:
                problems.append("%d plays came after the last expected one" % len(extra))
            for play in extra:
                if not play["messages"]:
                    summary.append("(stopped before its first message)")
                    continue
                name = which_song(play, songs, names)
                why = "not a song of the list" if name is None else compare(play, songs[name], False)
                if name is not None and why:
                    why = compare(play, songs[name], True)
                if why:
                    problems.append("the last play (%s): %s" % (name, why))
                summary.append((name or "?") + "+")
            index = len(plays)
            break
        if index >= len(plays):
            problems.append("play %d (%s) never came" % (index + 1, word))
            break
        play = plays[index]
        name = which_song(play, songs, names)
        whole = not word.endswith("-")
        wanted = word.rstrip("-")
        summary.append((name or "?") + ("" if whole else "-"))
        if wanted != "?" and name != wanted:
            problems.append("play %d is %s, wanted %s" % (index + 1, name, wanted))
        elif name is None:
            problems.append("play %d is no song of the list" % (index + 1))
        else:
            why = compare(play, songs[name], whole)
            if why:
                problems.append("play %d (%s): %s" % (index + 1, name, why))
        if play["close"] is None:
            problems.append("play %d (%s) was never closed" % (index + 1, name))
        if index > 0:
            before = plays[index - 1]
            note = first_note_time(play)
            if started_by_command:
                # Nothing sounded between the two plays: the gap is the command's.
                pass
            elif note is not None and note - last_time(before) > FOLLOW_TOLERANCE:
                problems.append("play %d started %.0f ms after play %d's last message" % (
                    index + 1, (note - last_time(before)) * 1000, index))
            elif note is not None and note < last_time(before):
                problems.append("play %d started before play %d ended" % (index + 1, index))
        started_by_command = False
        index += 1
    print("   plays: %s" % " ".join(summary) if summary else "   plays: none")
    if other is not None:
        other_plays, _ = plays_of(read_recording(other))
        for difference in differences(plays, other_plays, pattern):
            problems.append("against %s: %s" % (other, difference))
    for problem in problems:
        print("   " + problem)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
