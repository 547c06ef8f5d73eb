#!/usr/bin/python3
"""Writes the small audio files the stream-identity test compresses.

Each file strings together signals that drive the coder down different paths:
silence (zero blocks), a chord under a slow envelope (low predictor orders,
small Rice parameters), full-scale white noise (escape blocks), a square wave at
the extremes of the width (the largest residuals), faint noise, and lone clicks
in silence (long runs of zeros in the Rice codes). Frame counts are not
multiples of the block size, so every file ends with a short pass. The files
are committed; run this only to make new ones, and record their hashes anew.
    tests/codec/data/make-fixtures.py [FOLDER]
"""
import math
import os
import random
import struct
import sys


def signal(frames, channels, bits, seed):
    rng = random.Random(seed)
    top = (1 << (bits - 1)) - 1
    low = -(1 << (bits - 1))
    out = [[0] * frames for _ in range(channels)]
    sixth = frames // 6
    for c in range(channels):
        phase = rng.random() * 6.28
        for i in range(frames):
            part = min(i // sixth, 5)
            if part == 0:                      # silence, then a fade-in
                x = 0 if i < sixth // 2 else int(0.3 * top * math.sin(0.05 * i + phase)
                                                 * (i - sixth // 2) / sixth)
            elif part == 1:                    # chord under an envelope
                env = 0.5 + 0.4 * math.sin(i / 700.0)
                x = int(env * top * (0.4 * math.sin(0.031 * i * (c + 1) + phase)
                                     + 0.3 * math.sin(0.047 * i + c)
                                     + 0.2 * math.sin(0.0113 * i)))
            elif part == 2:                    # full-scale white noise
                x = rng.randint(low, top)
            elif part == 3:                    # square wave at the extremes
                x = top if (i // (17 + 3 * c)) % 2 else low
            elif part == 4:                    # faint noise
                x = rng.randint(-3, 3)
            else:                              # lone clicks in silence
                x = (top if c % 2 else low) if i % 997 == 5 else 0
            out[c][i] = max(low, min(top, x))
    return out


def pcm(samples, bits, big_endian, unsigned8):
    width = bits // 8
    frames = len(samples[0])
    data = bytearray()
    for i in range(frames):
        for ch in samples:
            x = ch[i]
            if bits == 8:
                data.append((x + 128) & 0xFF if unsigned8 else x & 0xFF)
                continue
            raw = (x & ((1 << bits) - 1)).to_bytes(width, 'little')
            data += raw[::-1] if big_endian else raw
    return bytes(data)


def chunk(cid, payload, big_endian):
    size = struct.pack('>I' if big_endian else '<I', len(payload))
    return cid + size + payload + (b'\0' if len(payload) & 1 else b'')


def wave(rate, channels, bits, samples, trailing=b''):
    align = channels * bits // 8
    fmt = struct.pack('<HHIIHH', 1, channels, rate, rate * align, align, bits)
    body = b'WAVE' + chunk(b'fmt ', fmt, False) + chunk(b'data', pcm(samples, bits, False, True),
                                                      False) + trailing
    return b'RIFF' + struct.pack('<I', len(body)) + body


def extended(rate):
    e = rate.bit_length() - 1
    return struct.pack('>HQ', 16383 + e, rate << (63 - e))


def aiff(rate, channels, bits, samples, trailing=b''):
    comm = struct.pack('>HIH', channels, len(samples[0]), bits) + extended(rate)
    ssnd = struct.pack('>II', 0, 0) + pcm(samples, bits, True, False)
    body = b'AIFF' + chunk(b'COMM', comm, True) + chunk(b'SSND', ssnd, True) + trailing
    return b'FORM' + struct.pack('>I', len(body)) + body


# name, writer, rate, channels, bits, seconds (frames = rate * seconds + 37)
FILES = [
    ('mono-8bit.wav', wave, 11025, 1, 8, 2),
    ('stereo-16bit.wav', wave, 22050, 2, 16, 2),
    ('mono-16bit.aif', aiff, 16000, 1, 16, 2),
    ('stereo-24bit.wav', wave, 16000, 2, 24, 2),
    ('six-24bit.aif', aiff, 8000, 6, 24, 2),
    ('three-8bit.aif', aiff, 11025, 3, 8, 1),
]


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for seed, (name, writer, rate, channels, bits, seconds) in enumerate(FILES):
        samples = signal(rate * seconds + 37, channels, bits, seed)
        # A chunk after the sound data, which must come back in its place.
        trailing = chunk(b'LIST' if writer is wave else b'ANNO', b'take 1', writer is aiff)
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(writer(rate, channels, bits, samples, trailing))


if __name__ == '__main__':
    main()
