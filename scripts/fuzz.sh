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
status=0
results=()
for target in "$build"/tests/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    [[ -n "$filter" && "$name" != *"$filter"* ]] && continue
    # Each run has a home and a runtime folder of its own, removed with $work.
    run="$work/$name"
    mkdir -p "$run/corpus" "$run/home" "$run/artifacts"
    mkdir -m 0700 "$run/runtime"
    seeds="$top/tests/fuzz/corpus/${name#fuzz_}"
    [ -d "$seeds" ] && cp -r "$seeds"/. "$run/corpus"/
    echo "fuzz: $name for ${seconds}s"
    verdict=ok
    if ! VESMAR_HOME="$run/home" XDG_RUNTIME_DIR="$run/runtime" \
        "$target" "$run/corpus" -max_total_time="$seconds" -rss_limit_mb=2048 \
        -malloc_limit_mb=1024 -artifact_prefix="$run/artifacts/" -print_final_stats=1 \
        >"$run/log" 2>&1; then
        verdict=FAILED
        tail -40 "$run/log"
        status=1
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/log" | tail -1)
    findings=0
    for artifact in "$run/artifacts"/{crash,leak,oom,timeout}-*; do
        [ -f "$artifact" ] || continue
        findings=$((findings + 1))
        cp "$artifact" "$top/$name-$(basename "$artifact")"
    done
    results+=("fuzz: $name runs=${runs:-?} findings=$findings $verdict")
done
printf '%s\n' "${results[@]}"
exit $status
