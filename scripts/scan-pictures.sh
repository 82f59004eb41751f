#!/usr/bin/env bash
# Remakes the pictures of docs/scans.md from the scanned page
# examples/scans/scan.png with the project's own commands: velkamo draws the
# hull with and without specks, examples/scans/draw_measures.py the box and
# the rotated rectangle, examples/scans/deskew.py the page turned level.
#   scripts/scan-pictures.sh
# It builds velkamo and the Python module in build/docs, without the tests.
# JOBS=N runs at most N compiles at a time (default: one a core).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh docs
build=build/docs
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELKAMO_BUILD_TESTS=OFF -DVELKAMO_PYTHON=ON >/dev/null
cmake --build "$build" --parallel "${JOBS:-$(nproc)}" --target velkamo_command _velkamo >/dev/null
velkamo=$(pwd)/$build/shell/velkamo
export PYTHONPATH=$(pwd)/$build/python

drawn=$(mktemp -d)
trap 'rm -rf "$drawn"' EXIT
# From the scan's folder, so that the drawn files are named scan.png.hull.png.
(cd examples/scans &&
  "$velkamo" -q --white 240 --draw "$drawn/all" scan.png &&
  "$velkamo" -q --white 240 --min-speck 20 --draw "$drawn/content" scan.png)
cp "$drawn/all/scan.png.hull.png" docs/scan-hull.png
cp "$drawn/content/scan.png.hull.png" docs/scan-hull-specks-out.png
/usr/bin/python3 examples/scans/draw_measures.py examples/scans/scan.png docs/scan-measures.png
/usr/bin/python3 examples/scans/deskew.py examples/scans/scan.png docs/scan-deskewed.png
echo "Wrote docs/scan-hull.png docs/scan-hull-specks-out.png docs/scan-measures.png docs/scan-deskewed.png"
