#!/bin/sh
# PluginDriverRoundTrip.sh DRIVER PLUGIN: a WAVE file compressed and restored
# through plugin-driver (as the demo does) comes back byte for byte, and the
# driver reports success with its exit status, sanitizers included.
set -eu
driver=$1
plugin=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VESMAR_HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$VESMAR_HOME" && mkdir -m 0700 "$XDG_RUNTIME_DIR"

# Half a second of 16-bit stereo: a tone with a little noise, so the coder has
# both predictable and unpredictable samples.
/usr/bin/python3 - "$work/source.wav" <<'PY'
import math, random, struct, sys, wave
random.seed(7)
with wave.open(sys.argv[1], "wb") as out:
    out.setnchannels(2)
    out.setsampwidth(2)
    out.setframerate(44100)
    frames = bytearray()
    for i in range(22050):
        tone = 8000 * math.sin(2 * math.pi * 440 * i / 44100)
        for channel in range(2):
            frames += struct.pack("<h", int(tone) + random.randint(-300, 300) * (channel + 1))
    out.writeframes(bytes(frames))
PY

"$driver" "$plugin" compress "$work/source.wav" "$work/coded.wav"
"$driver" "$plugin" decompress "$work/coded.wav" "$work/restored.wav"
cmp "$work/source.wav" "$work/restored.wav"
