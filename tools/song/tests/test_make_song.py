"""The song maker writes a standard MIDI file that fluidsynth can render: every
chunk and event reads back, every note ends, and the song lasts as asked."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "make_song.py")


def read_variable_length(data, at):
    value = 0
    while True:
        byte = data[at]
        at += 1
        value = (value << 7) | (byte & 0x7F)
        if not byte & 0x80:
            return value, at


def read_track(body):
    """(tick, status, data) of each event; fails on anything malformed."""
    events, at, tick = [], 0, 0
    while at < len(body):
        delta, at = read_variable_length(body, at)
        tick += delta
        status = body[at]
        if status == 0xFF:
            length, start = read_variable_length(body, at + 2)
            # A meta event's data: its kind, then what its length covers.
            events.append((tick, status, body[at + 1:at + 2] + body[start:start + length]))
            at = start + length
        else:
            if not status & 0x80:
                raise AssertionError("running status is not written")
            size = 2 if status & 0xF0 in (0xC0, 0xD0) else 3
            events.append((tick, status, body[at + 1:at + size]))
            at += size
    if at != len(body):
        raise AssertionError("the last event runs past its track")
    return events


def read_song(data):
    kind, length, form, count, division = struct.unpack(">4sIHHH", data[:14])
    assert (kind, length) == (b"MThd", 6)
    tracks, at = [], 14
    while at < len(data):
        kind, length = struct.unpack(">4sI", data[at:at + 8])
        assert kind == b"MTrk"
        tracks.append(read_track(data[at + 8:at + 8 + length]))
        at += 8 + length
    return form, count, division, tracks


def make(*args):
    return subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True)


class SongMakerTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def song(self, *args):
        path = os.path.join(self.folder.name, "song-%s.mid" % "-".join(args or ("default",)))
        result = make(path, *args)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(path, "rb") as f:
            return f.read()

    def test_every_chunk_and_event_reads_back_and_every_note_ends(self):
        form, count, division, tracks = read_song(self.song("20", "3"))
        self.assertEqual(form, 1)
        self.assertEqual(count, len(tracks))
        self.assertGreater(division, 0)
        channels = set()
        for events in tracks:
            self.assertEqual(events[-1][1:], (0xFF, b"\x2f"), "a track ends with its end")
            sounding = {}
            for _, status, data in events:
                key = (status & 0x0F, data[0]) if status & 0xE0 == 0x80 else None
                if status & 0xF0 == 0x90 and data[1] > 0:
                    sounding[key] = sounding.get(key, 0) + 1
                    channels.add(status & 0x0F)
                elif status & 0xF0 == 0x80 or (status & 0xF0 == 0x90 and data[1] == 0):
                    self.assertGreater(sounding.get(key, 0), 0, "a note ends that never began")
                    sounding[key] -= 1
            self.assertFalse(any(sounding.values()), "a note never ends")
        self.assertIn(9, channels, "the drums play on the drum channel")
        self.assertGreaterEqual(len(channels), 4)

    def test_the_song_lasts_the_seconds_asked(self):
        for seconds in (1, 40, 64):
            _, _, division, tracks = read_song(self.song(str(seconds)))
            tempo = next(data for events in tracks for _, status, data in events
                         if status == 0xFF and data[0] == 0x51)
            per_tick = int.from_bytes(tempo[1:], "big") / 1e6 / division
            last_note = max(tick for events in tracks for tick, status, _ in events
                            if status & 0xF0 in (0x80, 0x90))
            self.assertAlmostEqual(last_note * per_tick, seconds, delta=2.0, msg=seconds)

    def test_one_seed_gives_one_song(self):
        self.assertEqual(self.song("10", "1"), self.song("10", "1"))
        self.assertNotEqual(self.song("10", "1"), self.song("10", "2"))
        self.assertEqual(self.song(), self.song("30", "7"))

    def test_bad_arguments_and_unwritable_files_fail_with_a_reason(self):
        out = os.path.join(self.folder.name, "out.mid")
        cases = ((2, []), (2, [out, "10", "1", "extra"]), (2, [out, "ten"]), (2, [out, "0"]),
                 (2, [out, "3601"]), (2, [out, "10", "x"]),
                 (1, [os.path.join(self.folder.name, "missing", "out.mid"), "10"]),
                 (1, [self.folder.name, "10"]))
        for status, args in cases:
            result = make(*args)
            self.assertEqual(result.returncode, status, args)
            self.assertTrue(result.stderr.strip(), args)


if __name__ == "__main__":
    unittest.main()
