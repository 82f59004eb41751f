#!/usr/bin/env bash
# Builds Velkamo and runs it on the bundled sample drawing. It builds in a
# folder of its own, build/sample, without the tests, so that a build by
# hand in another folder keeps its own settings.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build
# JOBS=N runs at most N compiles at a time (default: one a core).
jobs=${JOBS:-$(nproc)}
cmake -S . -B build/sample -DCMAKE_BUILD_TYPE=Release -DVELKAMO_BUILD_TESTS=OFF >/dev/null
cmake --build build/sample --parallel "$jobs" >/dev/null

output=build/sample-hull.png
build/sample/console/Velkamo examples/sample.png -o "$output"
echo "Wrote $(pwd)/$output"
