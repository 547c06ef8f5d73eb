#!/usr/bin/env bash
# The main job: two users, ann and bob, share one project through the
# stand-in collaboration and media server on loopback, each with a host and
# the VesmarControl it launches (tools/demo/two_users.py says how).
# Installs what is missing, builds, then runs the driver; extra arguments go
# to the driver (--check holds every printed fact, --keep keeps the work
# folder, --work DIR works in DIR and keeps it, --seconds N sets the WAVE's
# length).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VSM_BUILD_DIR:-$top/build}

"$top/scripts/setup-deps.sh"
if [ -f "$build/build.ninja" ]; then
    echo "demo: building what changed in $build"
else
    echo "demo: first build in $build (about ten minutes on two cores; later runs build only what changed)"
fi
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The control application loads the codec plug-in at run time: nothing links it.
cmake --build "$build" --target vesmar-host VesmarControl VesmarAPI QuibCodec
echo "demo: running two users against the stand-in server on loopback"
export QT_QPA_PLATFORM=offscreen
exec /usr/bin/python3 "$top/tools/demo/two_users.py" --build "$build" "$@"
