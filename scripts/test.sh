#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test with CTest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VSM_BUILD_DIR:-$top/build}

"$top/scripts/setup-deps.sh"

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300

# Fuzz targets run briefly when clang is there; long runs are done by hand.
if command -v clang++ >/dev/null 2>&1 && ls "$top"/tests/fuzz/*/CMakeLists.txt >/dev/null 2>&1; then
    "$top/scripts/fuzz.sh" 10
fi
