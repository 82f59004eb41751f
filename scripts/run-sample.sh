#!/usr/bin/env bash
# Builds Velkamo and runs it on the bundled sample drawing.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVELKAMO_BUILD_TESTS=OFF >/dev/null
cmake --build build/release --parallel "$(nproc)" >/dev/null

output=build/sample-hull.png
build/release/console/Velkamo examples/sample.png -o "$output"
echo "Wrote $(pwd)/$output"
