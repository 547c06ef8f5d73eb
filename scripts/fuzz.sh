#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 60).
#   scripts/fuzz.sh [SECONDS] [TARGET-NAME-FILTER]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
filter=${2:-}
build=${VSM_FUZZ_BUILD_DIR:-$top/build-fuzz}

# clang 14 refuses a consteval function that hands its reference parameter on to
# another consteval function (the parser of identifier literals). The constants
# are declared constinit, so they are still computed while compiling.
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="-Dconsteval=constexpr" \
    -DVSM_FUZZ=ON -DVSM_BUILD_TESTS=ON -DVSM_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target vsm_fuzz_targets

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VESMAR_HOME="$work/home"
mkdir -p "$VESMAR_HOME"
status=0
for target in "$build"/tests/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    [[ -n "$filter" && "$name" != *"$filter"* ]] && continue
    corpus="$work/corpus-$name"
    mkdir -p "$corpus"
    seeds="$top/tests/fuzz/corpus/${name#fuzz_}"
    [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
    echo "fuzz: $name for ${seconds}s"
    if ! "$target" "$corpus" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=1024 \
        -artifact_prefix="$work/" -print_final_stats=0 >"$work/$name.log" 2>&1; then
        echo "fuzz: $name FAILED"; tail -40 "$work/$name.log"; status=1
        cp "$work"/crash-* "$work"/leak-* "$work"/oom-* "$top/" 2>/dev/null || true
    fi
done
exit $status
