#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test with CTest;
# then, where clang is present, runs the tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer and each fuzz target briefly. Each step's full
# output goes to a log; failures are shown as they happen. A test that fails is
# run once more: one that then passes is listed as flaky, not failed. The run
# ends with one summary, then the output tail of every failed or flaky test,
# and exits 0 only when every build, test and fuzz run passed.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VSM_BUILD_DIR:-$top/build}
sanitized=${VSM_SANITIZE_BUILD_DIR:-$top/build-san}
fuzz_seconds=${VSM_FUZZ_SECONDS:-10}
started=$SECONDS
failed=0
summary=()
details=""

"$top/scripts/setup-deps.sh" || exit 1

# A compiler cache, where there is one, makes a second run build only what
# changed. Paths are hashed relative to the checkout, so two checkouts share it.
if command -v ccache >/dev/null 2>&1; then
    export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
    export CCACHE_BASEDIR=$top CCACHE_NOHASHDIR=1
fi

# phase NAME STARTED: adds how long a phase took to the summary.
phase() {
    local took=$((SECONDS - $2))
    summary+=("$(printf '%s took %dm%02ds' "$1" $((took / 60)) $((took % 60)))")
}

# suite NAME BUILD-FOLDER TIMEOUT OPTIMISATION CMAKE-ARGUMENT...: configures,
# builds and runs the tests of one build; adds its line to the summary.
suite() {
    local name=$1 dir=$2 timeout=$3 optimise=$4
    shift 4
    # Tells the caller whether this build failed to build.
    unbuilt=0
    mkdir -p "$dir"
    local log="$dir/test-run.log"
    echo "test: $name build in $dir (log: $log)"
    # Warnings fail the run, so that none comes back unnoticed. Line tables
    # are all the debug information a failure's backtrace needs, and full
    # debug information would make the build a fifth slower.
    if ! { cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$optimise -g1 -DNDEBUG" \
        "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$optimise -g1 -DNDEBUG" \
        -DVSM_WARNINGS_AS_ERRORS=ON -DVSM_CHECK_UI_THREAD=ON "$@" &&
        cmake --build "$dir"; } >"$log" 2>&1; then
        tail -40 "$log"
        summary+=("$name build: FAILED to build (see $log)")
        failed=1
        unbuilt=1
        return
    fi
    ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" --timeout "$timeout" \
        --repeat until-pass:2 >>"$log" 2>&1
    local status=$?
    # Every attempt of every test, with its output.
    local attempts="$dir/Testing/Temporary/LastTest.log"
    # "100% tests passed, 0 tests failed out of 649", and one line per test
    # that did not run.
    local total bad skipped
    total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -1)
    bad=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -1)
    skipped=$(sed -n '/^The following tests did not run:/,/^$/p' "$log" | grep -c '(Skipped)')
    if [ -z "$total" ]; then
        tail -40 "$log"
        summary+=("$name build: FAILED, no test results (see $log)")
        failed=1
        return
    fi
    if [ "$status" -ne 0 ] || [ "$bad" -ne 0 ]; then
        sed -n '/^The following tests FAILED:/,/^$/p' "$log"
        failed=1
    fi
    summary+=("$name build: $((total - bad - skipped)) passed, $bad failed, $skipped skipped of $total tests")
    if [ -f "$attempts" ]; then
        local test
        while read -r test; do
            summary+=("flaky (passed on retry): $test ($name build)")
        done < <(awk -v show=flaky -f "$top/scripts/test-attempts.awk" "$attempts")
        while read -r test; do
            summary+=("skipped: $test ($name build)")
        done < <(awk -v show=skips -f "$top/scripts/test-attempts.awk" "$attempts")
        local tails
        tails=$(awk -v show=details -v build="$name" -f "$top/scripts/test-attempts.awk" "$attempts")
        [ -n "$tails" ] && details+="$tails"$'\n'
    fi
}

phase_start=$SECONDS
# Every target compiles in batches of eight files in both builds: each batch
# parses the standard library's, GoogleTest's or Qt's headers once.
suite normal "$build" 300 -O2 -DVSM_UNITY_BUILD=ON
phase "normal build and tests" $phase_start

if command -v clang++ >/dev/null 2>&1; then
    phase_start=$SECONDS
    # The fuzz targets are built here too, from the same objects as the tests;
    # at -O1, as sanitizer builds usually are: it keeps their reports exact and
    # builds in half the time.
    CC=clang CXX=clang++ suite sanitizer "$sanitized" 600 -O1 -DVSM_SANITIZE=ON -DVSM_FUZZ=ON \
        -DVSM_BUILD_BENCH=OFF -DVSM_UNITY_BUILD=ON
    phase "sanitizer build and tests" $phase_start

    # Long fuzz runs are done by hand (scripts/fuzz.sh SECONDS). Without the
    # sanitizer build there is nothing to run: building it again for the fuzz
    # targets would only repeat its failure.
    if [ "$unbuilt" -eq 1 ]; then
        summary+=("fuzz: skipped, the sanitizer build failed")
    else
        phase_start=$SECONDS
        fuzz_log="$sanitized/fuzz-run.log"
        echo "test: fuzz targets for ${fuzz_seconds}s each (log: $fuzz_log)"
        VSM_FUZZ_BUILD_DIR=$sanitized "$top/scripts/fuzz.sh" "$fuzz_seconds" >"$fuzz_log" 2>&1
        fuzz_status=$?
        phase "fuzz runs" $phase_start
        [ "$fuzz_status" -ne 0 ] && tail -60 "$fuzz_log"
        fuzz_results=$(grep '^fuzz: .* runs=' "$fuzz_log")
        summary+=("${fuzz_results:-fuzz: FAILED before any target ran (see $fuzz_log)}")
        [ "$fuzz_status" -ne 0 ] && failed=1
    fi
else
    summary+=("sanitizer build and fuzz targets: skipped (no clang)")
fi

elapsed=$((SECONDS - started))
echo
echo "== summary =="
printf '%s\n' "${summary[@]}"
printf 'total time: %dm%02ds\n' $((elapsed / 60)) $((elapsed % 60))
# Only the end of the output may be seen: what the failed and flaky tests said
# comes after the summary.
[ -n "$details" ] && printf '%s\n' "$details"
if [ "$failed" -eq 0 ]; then
    echo "result: PASSED"
else
    echo "result: FAILED"
fi
exit "$failed"
