#!/usr/bin/env bash
# Runs the lossless plug-in (through plugin-driver, as the rendering host does)
# and flac side by side on the same files and prints one table: encode and
# decode speed in MB/s of uncompressed audio (wall time of each program, best of
# three runs, single thread) and the coded size as a share of the original.
#   scripts/bench-codec.sh [SECONDS-OF-AUDIO]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
build=${VSM_BENCH_BUILD_DIR:-$top/build-release}

"$top/scripts/setup-deps.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVSM_BUILD_TESTS=OFF \
    -DVSM_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target plugin-driver QuibCodec >/dev/null
driver="$build/tools/plugin-driver/plugin-driver"
plugin="$build/codec/libQuibCodec.so"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Inputs: music-like sound (a plucked chord repeated through reverb over a
# faint hiss, as a recording has), the extremes (silence, white noise) and,
# when alsa-utils is installed, its recorded voice prompts joined into one file.
music() { # name rate bits channels
    local name=$1 rate=$2 bits=$3 channels=$4 repeats
    repeats=$(awk -v s="$seconds" 'BEGIN { printf "%d", s / 0.3 }')
    sox -G -n -r "$rate" -b 16 -c 2 "$work/notes.wav" synth 0.3 pluck 220 pluck 330 pluck 277 \
        pluck 415 remix 1,3 2,4
    sox -G "$work/notes.wav" "$work/chord.wav" repeat "$repeats" reverb 30
    sox -n -r "$rate" -b 16 -c 2 "$work/hiss.wav" synth "$seconds" pinknoise vol 0.004
    sox -V1 -m "$work/chord.wav" "$work/hiss.wav" -b "$bits" -c "$channels" "$work/$name.wav" \
        trim 0 "$seconds" gain -n -1
    rm -f "$work/notes.wav" "$work/chord.wav" "$work/hiss.wav"
}
music music-16bit-stereo-44k 44100 16 2
music music-24bit-stereo-96k 96000 24 2
music music-8bit-mono-22k 22050 8 1
sox -D -n -r 44100 -b 16 -c 2 "$work/silence-16bit-stereo.wav" trim 0 "$seconds"
sox -V1 -n -r 44100 -b 16 -c 2 "$work/noise-16bit-stereo.wav" synth "$seconds" whitenoise whitenoise \
    vol 0.9
if compgen -G "/usr/share/sounds/alsa/*.wav" >/dev/null; then
    files=(/usr/share/sounds/alsa/*.wav)
    sox "${files[@]}" "${files[@]}" "${files[@]}" "$work/speech-16bit-mono-48k.wav"
fi

# Best of three runs, in microseconds: flac's wall time (it starts in about a
# millisecond), and for the plug-in the time of its task as plugin-driver
# reports it (loading the module pulls in Qt, which the rendering host has
# loaded already).
best_wall_us() {
    local best="" start end us
    for _ in 1 2 3; do
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s%N)
        us=$(((end - start) / 1000))
        [[ -z "$best" || $us -lt $best ]] && best=$us
    done
    echo "$best"
}
best_task_us() {
    local best="" us
    for _ in 1 2 3; do
        us=$("$@" | sed -n 's/.* ms=\([0-9.]*\) .*/\1/p' | awk '{ printf "%d", $1 * 1000 }')
        [[ -z "$best" || $us -lt $best ]] && best=$us
    done
    echo "$best"
}
rate() { awk -v b="$1" -v us="$2" 'BEGIN { printf "%.0f", b / us }'; }   # bytes/us = MB/s
ratio() { awk -v c="$1" -v o="$2" 'BEGIN { printf "%.3f", c / o }'; }

printf '%-26s %8s | %9s %9s %7s | %9s %9s %7s | %7s\n' input MB "quib enc" "quib dec" ratio \
    "flac-0 enc" "flac-0 dec" ratio "flac-5"
printf '%-26s %8s | %9s %9s %7s | %9s %9s %7s | %7s\n' "" "" "MB/s" "MB/s" "" "MB/s" "MB/s" "" ratio
for wav in "$work"/*.wav; do
    name=$(basename "$wav" .wav)
    bytes=$(stat -c %s "$wav")
    q_enc=$(best_task_us "$driver" "$plugin" compress "$wav" "$work/$name.quib")
    q_dec=$(best_task_us "$driver" "$plugin" decompress "$work/$name.quib" "$work/$name.back.wav")
    cmp -s "$wav" "$work/$name.back.wav" || { echo "bench-codec: $name did not round-trip" >&2; exit 1; }
    f_enc=$(best_wall_us flac -0 -f -s -o "$work/$name.0.flac" "$wav")
    f_dec=$(best_wall_us flac -d -f -s -o "$work/$name.flac.wav" "$work/$name.0.flac")
    flac -5 -f -s -o "$work/$name.5.flac" "$wav"
    printf '%-26s %8.1f | %9s %9s %7s | %9s %9s %7s | %7s\n' "$name" \
        "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" \
        "$(rate "$bytes" "$q_enc")" "$(rate "$bytes" "$q_dec")" \
        "$(ratio "$(stat -c %s "$work/$name.quib")" "$bytes")" \
        "$(rate "$bytes" "$f_enc")" "$(rate "$bytes" "$f_dec")" \
        "$(ratio "$(stat -c %s "$work/$name.0.flac")" "$bytes")" \
        "$(ratio "$(stat -c %s "$work/$name.5.flac")" "$bytes")"
done
