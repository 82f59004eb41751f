#!/usr/bin/env bash
# The WebAssembly module against the native library, side by side
# (bench/web_vs_native.py): builds the module (scripts/build-web.sh) and the
# native library with its Python module in build/gcc if they are not there,
# and writes build/bench/results/web.md.
#   bench/web.sh [--rounds N] [--calls N]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh python >/dev/null
[ -f build/web/velkamo.wasm ] || scripts/build-web.sh >/dev/null
if [ ! -d build/gcc/python/velkamo ]; then
  cmake -S . -B build/gcc -DCMAKE_BUILD_TYPE=Release -DVELKAMO_LIBDEFLATE=ON -DVELKAMO_PYTHON=ON >/dev/null
  cmake --build build/gcc --parallel "${JOBS:-$(nproc)}" >/dev/null
fi
exec /usr/bin/python3 bench/web_vs_native.py "$@"
