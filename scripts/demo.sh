#!/usr/bin/env bash
# The main job, first version: builds the lossless codec plug-in, makes a WAVE
# file, compresses and restores it through the plug-in's twelve exports as the
# rendering host does (tools/plugin-driver), checks that the restored file
# equals the source byte for byte, and compares size and speed with flac.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VSM_BUILD_DIR:-$top/build}

"$top/scripts/setup-deps.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target plugin-driver QuibCodec
driver="$build/tools/plugin-driver/plugin-driver"
plugin="$build/codec/libQuibCodec.so"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source="$work/song.wav"
echo "demo: making 20 s of 16-bit stereo 44.1 kHz audio"
sox -G -n -r 44100 -b 16 -c 2 "$work/notes.wav" synth 0.3 pluck 220 pluck 330 pluck 277 pluck 415 \
    remix 1,3 2,4
sox -G "$work/notes.wav" "$work/chord.wav" repeat 66 reverb 30
sox -n -r 44100 -b 16 -c 2 "$work/hiss.wav" synth 20 pinknoise vol 0.004
sox -m "$work/chord.wav" "$work/hiss.wav" -b 16 "$source" trim 0 20 gain -n -1

echo "demo: compressing and restoring through $(basename "$plugin")"
"$driver" "$plugin" compress "$source" "$work/song.quib.wav"
"$driver" "$plugin" decompress "$work/song.quib.wav" "$work/restored.wav"
if cmp -s "$source" "$work/restored.wav"; then
    echo "demo: the restored file equals the source byte for byte"
else
    echo "demo: FAILED: the restored file differs from the source" >&2
    exit 1
fi

size() { stat -c %s "$1"; }
ms() { local s e; s=$(date +%s%N); "$@" >/dev/null 2>&1; e=$(date +%s%N); echo $(((e - s) / 1000000)); }
original=$(size "$source")
flac0_ms=$(ms flac -0 -f -s -o "$work/song.0.flac" "$source")
flac5_ms=$(ms flac -5 -f -s -o "$work/song.5.flac" "$source")
# The plug-in's own task time: loading the module pulls in Qt, which the
# rendering host has loaded already.
quib_ms=$("$driver" "$plugin" compress "$source" "$work/song.quib.wav" | sed -n 's/.* ms=\([0-9.]*\) .*/\1/p')
printf '\n%-12s %12s %8s %10s\n' coder bytes ratio "encode ms"
printf '%-12s %12d %8s %10s\n' original "$original" 1.000 -
for row in "QuibCodec:$work/song.quib.wav:$quib_ms" "flac -0:$work/song.0.flac:$flac0_ms" \
    "flac -5:$work/song.5.flac:$flac5_ms"; do
    IFS=: read -r name file took <<<"$row"
    printf '%-12s %12d %8.3f %10s\n' "$name" "$(size "$file")" \
        "$(awk -v a="$(size "$file")" -v b="$original" 'BEGIN { print a / b }')" "$took"
done
