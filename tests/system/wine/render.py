#!/usr/bin/env python3
"""Wine's recording heard: written out as a Standard MIDI File (to be
rendered with `fluidsynth -F`), and that render compared with the Linux
build's own sound of the same case (its WAV sink), song by song.

  render.py midi RECORDING OUT.mid
      the recording's messages at their times (1 tick = 1 ms)
  render.py compare RECORDING WINE_WAV LINUX_LOG LINUX_WAV
      each play's stretch, from its first message to its last, found in
      both renders by the two recordings' times (the renders aligned at
      their first sound), and the envelopes (mean level in 10 ms frames)
      correlated; prints each and exits 1 when one is below 0.95. The
      release after a song's last note is left out: our layer silences
      it when the next song starts, a sequencer's reset lets it ring.
"""
import array
import struct
import sys
import wave

from playback_songs import vlq
from recording import plays_of, read_recording

MIN_CORRELATION = 0.95
FRAME = 441  # 10 ms at 44.1 kHz


def write_midi(play, out_path):
    track = b""
    last = 0
    for time, data in play["messages"]:
        tick = max(last, int(round((time - play["open"]) * 1000)))
        if data[0] == 0xF0 or len(data) > 3:
            body = bytes(data[1:]) if data[0] == 0xF0 else bytes(data)
            event = b"\xf0" + vlq(len(body)) + body
        else:
            event = bytes(data)
        track += vlq(tick - last) + event
        last = tick
    # Every note off at the end, so that the render ends even where a play
    # left one sounding.
    for channel in range(16):
        track += b"\x00" + bytes([0xB0 | channel, 123, 0])
    track += b"\x00\xff\x2f\x00"
    # 500 ticks a quarter at 120 beats a minute: a tick is a millisecond.
    header = b"MThd" + struct.pack(">IHHH", 6, 0, 1, 500)
    with open(out_path, "wb") as out:
        out.write(header + b"MTrk" + struct.pack(">I", len(track)) + track)


def sounding_plays(path):
    plays, _ = plays_of(read_recording(path))
    return [p for p in plays if p["messages"]]


def envelope(path):
    with wave.open(path, "rb") as source:
        channels = source.getnchannels()
        samples = array.array("h", source.readframes(source.getnframes()))
    if sys.byteorder == "big":
        samples.byteswap()
    step = FRAME * channels
    frames = [sum(abs(s) for s in samples[i:i + step]) / step for i in range(0, len(samples) - step + 1, step)]
    # Each frame's level over 30 ms around it: a low note's period (7.6 ms
    # at C3) would otherwise make a frame's level hang on its phase, which a
    # millisecond's shift changes.
    return [sum(frames[max(0, n - 1):n + 2]) / len(frames[max(0, n - 1):n + 2]) for n in range(len(frames))]


def onset(env):
    peak = max(env) if env else 0
    for n, level in enumerate(env):
        if level > peak * 0.02:
            return n
    return 0


def correlation(a, b):
    n = min(len(a), len(b))
    if n < 2:
        return 0.0
    a, b = a[:n], b[:n]
    mean_a, mean_b = sum(a) / n, sum(b) / n
    ab = sum((x - mean_a) * (y - mean_b) for x, y in zip(a, b))
    aa = sum((x - mean_a) ** 2 for x in a)
    bb = sum((y - mean_b) ** 2 for y in b)
    return ab / (aa * bb) ** 0.5 if aa > 0 and bb > 0 else 0.0


def compare(recording, prefix, linux_log, linux_wav):
    plays, linux_plays = sounding_plays(recording), sounding_plays(linux_log)
    if not plays or len(plays) != len(linux_plays):
        print("   nothing to compare: %d plays in Wine's recording, %d in the Linux log" % (
            len(plays), len(linux_plays)))
        return 1
    linux = envelope(linux_wav)
    linux_start = onset(linux)
    linux_first = linux_plays[0]["messages"][0][0]
    failed = 0
    for n, (play, linux_play) in enumerate(zip(plays, linux_plays)):
        wine = envelope("%s-%d.wav" % (prefix, n + 1))
        begin = onset(wine)
        length = int(round((play["messages"][-1][0] - play["messages"][0][0]) * 100))
        linux_begin = linux_start + int(round((linux_play["messages"][0][0] - linux_first) * 100))
        ours = wine[begin:begin + length]
        # The lag of best agreement within 50 ms of the log's time.
        linux_begin = max(range(max(0, linux_begin - 5), linux_begin + 6),
                          key=lambda s: correlation(ours, linux[s:s + length]))
        theirs = linux[linux_begin:linux_begin + length]
        score = correlation(ours, theirs)
        print("   play %d: envelope correlation %.3f over %d ms" % (n + 1, score, length * 10))
        if score < MIN_CORRELATION:
            failed += 1
    return 1 if failed else 0


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "midi":
        plays = sounding_plays(sys.argv[2])
        for n, play in enumerate(plays):
            write_midi(play, "%s-%d.mid" % (sys.argv[3], n + 1))
        print(len(plays))
        return 0
    if len(sys.argv) == 6 and sys.argv[1] == "compare":
        return compare(*sys.argv[2:6])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
