#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test with CTest;
# then, where clang is present, runs the tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer and each fuzz target briefly.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VSM_BUILD_DIR:-$top/build}

"$top/scripts/setup-deps.sh"

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300

if command -v clang++ >/dev/null 2>&1; then
    sanitized=${VSM_SANITIZE_BUILD_DIR:-$top/build-san}
    CC=clang CXX=clang++ cmake -S "$top" -B "$sanitized" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVSM_SANITIZE=ON -DVSM_BUILD_BENCH=OFF >/dev/null
    cmake --build "$sanitized"
    ctest --test-dir "$sanitized" --output-on-failure -j"$(nproc)" --timeout 600

    # Long fuzz runs are done by hand (scripts/fuzz.sh SECONDS).
    if ls "$top"/tests/fuzz/*/CMakeLists.txt >/dev/null 2>&1; then
        "$top/scripts/fuzz.sh" 10
    fi
fi
