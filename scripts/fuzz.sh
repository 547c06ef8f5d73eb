#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 60).
#   scripts/fuzz.sh [SECONDS] [TARGET-NAME-FILTER]
# Ends with one line per target, "fuzz: NAME runs=N findings=K", and exits 1
# when any target found something (its inputs are copied to the repository top).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
filter=${2:-}
# The sanitizer build with the fuzz targets, which scripts/test.sh also uses for
# its sanitizer tests: the same objects serve both, so nothing is compiled twice.
build=${VSM_FUZZ_BUILD_DIR:-$top/build-san}

CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVSM_SANITIZE=ON -DVSM_FUZZ=ON -DVSM_BUILD_TESTS=ON -DVSM_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target vsm_fuzz_targets

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run_target TARGET: runs one target for SECONDS in a home and runtime folder of
# its own (removed with $work); leaves its result line in $work/NAME/result and
# exits 1 when the target failed.
run_target() {
    local target=$1 name run seeds verdict=ok runs findings=0 artifact
    name=$(basename "$target")
    run="$work/$name"
    mkdir -p "$run/corpus" "$run/home" "$run/artifacts"
    mkdir -m 0700 "$run/runtime"
    seeds="$top/tests/fuzz/corpus/${name#fuzz_}"
    [ -d "$seeds" ] && cp -r "$seeds"/. "$run/corpus"/
    echo "fuzz: $name for ${seconds}s"
    # libFuzzer stops itself after SECONDS; the outer bound ends a target that
    # hangs in its own start-up or in one input, so that CI cannot hang here.
    if ! VESMAR_HOME="$run/home" XDG_RUNTIME_DIR="$run/runtime" \
        timeout -k 10 $((seconds * 2 + 60)) \
        "$target" "$run/corpus" -max_total_time="$seconds" -rss_limit_mb=2048 \
        -malloc_limit_mb=1024 -artifact_prefix="$run/artifacts/" -print_final_stats=1 \
        >"$run/log" 2>&1; then
        verdict=FAILED
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/log" | tail -1)
    for artifact in "$run/artifacts"/{crash,leak,oom,timeout}-*; do
        [ -f "$artifact" ] || continue
        findings=$((findings + 1))
        cp "$artifact" "$top/$name-$(basename "$artifact")"
    done
    echo "fuzz: $name runs=${runs:-?} findings=$findings $verdict" >"$run/result"
    [ "$verdict" = ok ]
}

# The targets run side by side, one per core: each still runs for SECONDS, and
# the whole takes a fraction of running them one after the other.
jobs=${VSM_FUZZ_JOBS:-$(nproc)}
names=()
for target in "$build"/tests/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    [[ -n "$filter" && "$name" != *"$filter"* ]] && continue
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n || true
    done
    names+=("$name")
    run_target "$target" &
done
wait

status=0
for name in "${names[@]}"; do
    if ! grep -q ' ok$' "$work/$name/result" 2>/dev/null; then
        status=1
        tail -40 "$work/$name/log"
    fi
done
for name in "${names[@]}"; do
    cat "$work/$name/result" 2>/dev/null || echo "fuzz: $name runs=? findings=? FAILED"
done
exit $status
