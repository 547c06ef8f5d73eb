#!/usr/bin/env python3
"""Writes a General MIDI song for the benchmarks to render into real audio.

    make_song.py OUT.mid [SECONDS [SEED]]

A song of about SECONDS (default 30) at 120 beats a minute: piano, bass,
strings, guitar and drums over a four-chord progression, the piano's and the
guitar's notes drawn from SEED (default 7), so one seed always gives the same
bytes. fluidsynth with a sampled sound font turns it into a recording whose
compression behaves like music's, which synthetic tones do not.

The file is a standard MIDI file of format 1: a tempo track, then one track per
instrument, each on its own channel (drums on channel 10).
"""
import random
import struct
import sys

TICKS_PER_BEAT = 480
BEATS_PER_MINUTE = 120
BEATS_PER_BAR = 4

# Root-position triads of C major, A minor, F major and G major.
PROGRESSION = ((60, 64, 67), (57, 60, 64), (53, 57, 60), (55, 59, 62))

# General MIDI programs and the channel each instrument plays on.
PIANO, BASS, STRINGS, GUITAR = (0, 0), (1, 33), (2, 48), (3, 24)
DRUM_CHANNEL = 9
KICK, SNARE, CLOSED_HAT = 36, 38, 42


def variable_length(value):
    """A MIDI delta time: seven bits a byte, most significant first."""
    out = bytearray([value & 0x7F])
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


class Track:
    """Events of one track, kept by absolute tick and written as deltas."""

    def __init__(self):
        self.events = []  # (tick, order, bytes): note-offs sort before note-ons

    def program(self, channel, program):
        self.events.append((0, 0, bytes([0xC0 | channel, program])))

    def note(self, channel, start, length, key, velocity):
        self.events.append((start, 1, bytes([0x90 | channel, key, velocity])))
        self.events.append((start + length, 0, bytes([0x80 | channel, key, 0])))

    def meta(self, tick, kind, data):
        self.events.append((tick, 0, bytes([0xFF, kind]) + variable_length(len(data)) + data))

    def chunk(self, end):
        body = bytearray()
        last = 0
        for tick, _, data in sorted(self.events, key=lambda e: (e[0], e[1])):
            body += variable_length(tick - last) + data
            last = tick
        body += variable_length(max(end - last, 0)) + b"\xff\x2f\x00"
        return b"MTrk" + struct.pack(">I", len(body)) + bytes(body)


def compose(seconds, seed):
    rng = random.Random(seed)
    beats = max(1, round(seconds * BEATS_PER_MINUTE / 60))
    beat = TICKS_PER_BEAT
    tempo = Track()
    tempo.meta(0, 0x51, (60_000_000 // BEATS_PER_MINUTE).to_bytes(3, "big"))
    tempo.meta(0, 0x58, bytes([BEATS_PER_BAR, 2, 24, 8]))
    piano, bass, strings, guitar, drums = (Track() for _ in range(5))
    for track, (channel, program) in ((piano, PIANO), (bass, BASS), (strings, STRINGS),
                                      (guitar, GUITAR)):
        track.program(channel, program)

    for b in range(beats):
        start = b * beat
        chord = PROGRESSION[(b // BEATS_PER_BAR) % len(PROGRESSION)]
        if b % BEATS_PER_BAR == 0:
            held = min(BEATS_PER_BAR, beats - b) * beat
            for key in chord:
                strings.note(STRINGS[0], start, held, key, 58)
        bass.note(BASS[0], start, beat // 2, chord[0] - 24, 88 + rng.randrange(8))
        # Two piano notes a beat, an octave up, each from the chord.
        for half in range(2):
            piano.note(PIANO[0], start + half * beat // 2, beat // 2,
                       rng.choice(chord) + 12, 65 + rng.randrange(35))
        # The guitar picks the chord upwards, one string each eighth.
        guitar.note(GUITAR[0], start + (b % 2) * beat // 2, beat // 2,
                    chord[rng.randrange(len(chord))], 45 + rng.randrange(15))
        drums.note(DRUM_CHANNEL, start, beat // 4, KICK if b % 2 == 0 else SNARE, 100)
        drums.note(DRUM_CHANNEL, start + beat // 2, beat // 4, CLOSED_HAT, 60 + rng.randrange(20))

    # One bar of silence after the last beat lets the notes ring out.
    end = (beats + BEATS_PER_BAR) * beat
    tracks = (tempo, piano, bass, strings, guitar, drums)
    header = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), TICKS_PER_BEAT)
    return header + b"".join(track.chunk(end) for track in tracks)


def main(argv):
    if not 2 <= len(argv) <= 4:
        sys.stderr.write("usage: make_song.py OUT.mid [SECONDS [SEED]]\n")
        return 2
    try:
        seconds = int(argv[2]) if len(argv) > 2 else 30
        seed = int(argv[3]) if len(argv) > 3 else 7
    except ValueError:
        sys.stderr.write("make_song.py: SECONDS and SEED are whole numbers\n")
        return 2
    if not 1 <= seconds <= 3600:
        sys.stderr.write("make_song.py: SECONDS must lie between 1 and 3600\n")
        return 2
    try:
        with open(argv[1], "wb") as out:
            out.write(compose(seconds, seed))
    except OSError as error:
        sys.stderr.write(f"make_song.py: cannot write {argv[1]}: {error.strerror}\n")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
