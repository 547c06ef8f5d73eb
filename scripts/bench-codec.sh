#!/usr/bin/env bash
# Runs the lossless plug-in and flac side by side on the same files and prints
# one table: encode and decode speed in MB/s of uncompressed audio, the
# speed-ups over flac -0, and the coded sizes as a share of the original.
#   scripts/bench-codec.sh [SECONDS-OF-AUDIO]
#
# The files: General MIDI songs (several seeds) rendered by fluidsynth with a
# sampled sound font and converted by sox to 44.1 kHz 16-bit stereo, 96 kHz
# 24-bit stereo, 48 kHz 24-bit 6 channels and 22.05 kHz 8-bit mono; beside them
# synthetic music (a plucked chord through reverb over hiss), silence and white
# noise. The songs come from tools/song/make_song.py; without fluidsynth and its
# sound font only the synthetic files are measured.
#
# All figures are processor time (user + system, the median of five runs, one
# thread), so that a busy machine does not distort them: "quib" is the plug-in's
# task in process (bench_codec, Google Benchmark), "driver" the whole
# plugin-driver process, flac its whole process minus its start-up on a tiny
# file. Every measured command runs on one processor (VSM_BENCH_CPU, by default
# the last one this script may use), so that moving between cores and their
# caches does not blur the figures. The work folder lives in /dev/shm when there
# is one, so that no disk takes part.
#
# With VSM_CODEC_REFERENCE naming another build of the plug-in (one built from
# the code before a change), every file must code to the same bytes through
# both, or the script fails: the coded streams may not change.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-64}
seeds=${VSM_SONG_SEEDS:-1 2}
build=${VSM_BENCH_BUILD_DIR:-$top/build-release}
py=/usr/bin/python3

"$top/scripts/setup-deps.sh" --bench
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVSM_BUILD_TESTS=OFF \
    -DVSM_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j4 --target bench_codec plugin-driver QuibCodec >/dev/null
driver="$build/tools/plugin-driver/plugin-driver"
plugin="$build/codec/libQuibCodec.so"
bench="$build/bench/codec/bench_codec"

shm=/dev/shm
[[ -d $shm && -w $shm ]] || shm=${TMPDIR:-/tmp}
work=$(mktemp -d "$shm/bench-codec.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/in" "$work/out"

# ---- the files ----
song_script=$top/tools/song/make_song.py
font=/usr/share/sounds/sf2/FluidR3_GM.sf2
if [[ -f $font ]] && command -v fluidsynth >/dev/null; then
    for seed in $seeds; do
        "$py" "$song_script" "$work/song.mid" "$seconds" "$seed"
        render() { # rate -> float WAVE at that rate
            fluidsynth -ni -O float -F "$work/song-$1.wav" -r "$1" "$font" "$work/song.mid" \
                >/dev/null 2>&1
        }
        render 44100
        sox -V1 "$work/song-44100.wav" -b 16 "$work/in/song$seed-16bit-stereo-44k.wav"
        render 96000
        sox -V1 "$work/song-96000.wav" -b 24 "$work/in/song$seed-24bit-stereo-96k.wav"
        render 48000
        sox -V1 "$work/song-48000.wav" -b 24 -c 6 "$work/in/song$seed-24bit-6ch-48k.wav" \
            remix 1 2 1v0.6,2v0.6 1v0.3,2v0.3 1v0.8 2v0.8
        render 22050
        sox -V1 "$work/song-22050.wav" -b 8 -c 1 "$work/in/song$seed-8bit-mono-22k.wav" remix 1,2
        rm -f "$work"/song-*.wav "$work/song.mid"
    done
else
    echo "bench-codec: no fluidsynth or no sound font; synthetic files only" >&2
fi
music() { # name rate bits channels
    local name=$1 rate=$2 bits=$3 channels=$4 repeats
    repeats=$(awk -v s="$seconds" 'BEGIN { printf "%d", s / 0.3 }')
    sox -G -n -r "$rate" -b 16 -c 2 "$work/notes.wav" synth 0.3 pluck 220 pluck 330 pluck 277 \
        pluck 415 remix 1,3 2,4
    sox -G "$work/notes.wav" "$work/chord.wav" repeat "$repeats" reverb 30
    sox -n -r "$rate" -b 16 -c 2 "$work/hiss.wav" synth "$seconds" pinknoise vol 0.004
    sox -V1 -m "$work/chord.wav" "$work/hiss.wav" -b "$bits" -c "$channels" \
        "$work/in/$name.wav" trim 0 "$seconds" gain -n -1
    rm -f "$work/notes.wav" "$work/chord.wav" "$work/hiss.wav"
}
music synth-16bit-stereo-44k 44100 16 2
music synth-24bit-stereo-96k 96000 24 2
sox -D -n -r 44100 -b 16 -c 2 "$work/in/silence-16bit-stereo.wav" trim 0 "$seconds"
sox -V1 -n -r 44100 -b 16 -c 2 "$work/in/noise-16bit-stereo.wav" synth "$seconds" \
    whitenoise whitenoise vol 0.9
sox -n -r 8000 -b 16 -c 1 "$work/tiny.wav" synth 0.01 sine 440

# ---- timing ----
cpu=${VSM_BENCH_CPU:-$(taskset -cp $$ | awk -F'[,: -]+' '{ print $NF }')}
# This shell is pinned once and every command it starts inherits the pin: a
# taskset before each command would count its own start (milliseconds where
# starting a program is slow) in the figures of the program it starts.
taskset -cp "$cpu" $$ >/dev/null
# Processor time of a command in microseconds, the median of five runs, after
# one run that must succeed: a failed command would give figures all the same.
median_cpu_us() {
    local runs=() us
    if ! "$@" >/dev/null 2>"$work/failed.txt"; then
        echo "bench-codec: this command failed: $*" >&2
        cat "$work/failed.txt" >&2
        return 1
    fi
    for _ in 1 2 3 4 5; do
        us=$( { TIMEFORMAT='%3U %3S'; time "$@" >/dev/null 2>&1; } 2>&1 |
            awk '{ printf "%d", ($1 + $2) * 1e6 }')
        runs+=("$us")
    done
    printf '%s\n' "${runs[@]}" | sort -n | sed -n 3p
}
mbps() { awk -v b="$1" -v us="$2" 'BEGIN { printf "%.0f", (us > 0 ? b / us : 0) }'; }
times_over() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", (b > 0 ? a / b : 0) }'; }
share() { awk -v c="$1" -v o="$2" 'BEGIN { printf "%.3f", c / o }'; }

# Start-up: each program on a file of 80 samples, whole process.
flac_start=$(median_cpu_us flac -0 -f -s -o "$work/tiny.flac" "$work/tiny.wav")
flac_dec_start=$(median_cpu_us flac -d -f -s -o "$work/tiny.back.wav" "$work/tiny.flac")
driver_start=$(median_cpu_us "$driver" "$plugin" compress "$work/tiny.wav" "$work/tiny.quib")
wall_ms() { # the median of five runs
    local runs=() start end
    for _ in 1 2 3 4 5; do
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s%N)
        runs+=($(((end - start) / 1000)))
    done
    printf '%s\n' "${runs[@]}" | sort -n | sed -n 3p | awk '{ printf "%.1f", $1 / 1000 }'
}
echo "start-up on a tiny file, whole process (processor ms / wall ms, median of five):"
printf '  plugin-driver compress %6.1f / %s    flac -0 %6.1f / %s\n' \
    "$(awk -v u="$driver_start" 'BEGIN { print u / 1000 }')" \
    "$(wall_ms "$driver" "$plugin" compress "$work/tiny.wav" "$work/tiny.quib")" \
    "$(awk -v u="$flac_start" 'BEGIN { print u / 1000 }')" \
    "$(wall_ms flac -0 -f -s -o "$work/tiny.flac" "$work/tiny.wav")"
echo

# The plug-in's tasks in process: bytes per second of processor time.
if ! VSM_CODEC_CORPUS="$work/in" TMPDIR="$work/out" "$bench" \
    --benchmark_filter='^(Compress|Decompress)/' --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_out="$work/bench.json" --benchmark_out_format=json >/dev/null 2>"$work/bench.txt"; then
    echo "bench-codec: bench_codec failed:" >&2
    grep '^benchmark failed' "$work/bench.txt" >&2 || cat "$work/bench.txt" >&2
    exit 1
fi
in_process() { # Compress|Decompress name -> MB/s (the median of the repetitions)
    "$py" - "$work/bench.json" "$1/$2" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
rates = [r["bytes_per_second"] for r in runs if r["run_name"] == sys.argv[2] and r.get("aggregate_name") == "median"]
print("%.0f" % (rates[0] / 1e6) if rates else "-")
PY
}

printf '%-24s %6s | %-11s %-11s | %-11s %-11s | %-9s %-9s | %-13s %-13s | %6s %6s %6s\n' \
    "" "" "quib" "" "driver" "" "flac -0" "" "quib/flac -0" "" "size" "" ""
printf '%-24s %6s | %5s %5s | %5s %5s | %4s %4s | %6s %6s | %6s %6s | %6s %6s %6s\n' \
    input MB enc dec enc dec enc dec enc dec "drv enc" "drv dec" quib flac-0 flac-5
for wav in "$work"/in/*.wav; do
    name=$(basename "$wav" .wav)
    bytes=$(stat -c %s "$wav")
    q_enc=$(in_process Compress "$name")
    q_dec=$(in_process Decompress "$name")
    d_enc_us=$(median_cpu_us "$driver" "$plugin" compress "$wav" "$work/out/$name.quib")
    d_dec_us=$(median_cpu_us "$driver" "$plugin" decompress "$work/out/$name.quib" \
        "$work/out/$name.back.wav")
    cmp -s "$wav" "$work/out/$name.back.wav" || {
        echo "bench-codec: $name did not round-trip" >&2
        exit 1
    }
    if [[ -n ${VSM_CODEC_REFERENCE:-} ]]; then
        "$driver" "$VSM_CODEC_REFERENCE" compress "$wav" "$work/out/$name.reference.quib" \
            >/dev/null 2>&1
        cmp -s "$work/out/$name.quib" "$work/out/$name.reference.quib" || {
            echo "bench-codec: $name codes to other bytes than through $VSM_CODEC_REFERENCE" >&2
            exit 1
        }
    fi
    f_enc_us=$(median_cpu_us flac -0 -f -s -o "$work/out/$name.0.flac" "$wav")
    f_dec_us=$(median_cpu_us flac -d -f -s -o "$work/out/$name.flac.wav" "$work/out/$name.0.flac")
    f_enc_us=$((f_enc_us - flac_start))
    f_dec_us=$((f_dec_us - flac_dec_start))
    flac -5 -f -s -o "$work/out/$name.5.flac" "$wav" 2>/dev/null
    f_enc=$(mbps "$bytes" "$f_enc_us")
    f_dec=$(mbps "$bytes" "$f_dec_us")
    d_enc=$(mbps "$bytes" "$d_enc_us")
    d_dec=$(mbps "$bytes" "$d_dec_us")
    printf '%-24s %6.1f | %5s %5s | %5s %5s | %4s %4s | %6s %6s | %6s %6s | %6s %6s %6s\n' \
        "$name" "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" "$q_enc" "$q_dec" "$d_enc" \
        "$d_dec" "$f_enc" "$f_dec" "$(times_over "$q_enc" "$f_enc")" \
        "$(times_over "$q_dec" "$f_dec")" "$(times_over "$d_enc" "$f_enc")" \
        "$(times_over "$d_dec" "$f_dec")" \
        "$(share "$(stat -c %s "$work/out/$name.quib")" "$bytes")" \
        "$(share "$(stat -c %s "$work/out/$name.0.flac")" "$bytes")" \
        "$(share "$(stat -c %s "$work/out/$name.5.flac")" "$bytes")"
    rm -f "$work/out/$name".*
done
