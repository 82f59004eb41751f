#!/usr/bin/env bash
# Builds the WebAssembly module and the page with Debian's emscripten into
# build/web/ (velkamo.mjs, velkamo.wasm, velkamo.d.ts, package.json and the
# page's files) and prints that folder's path as its last line. The CMake
# tree is build/web-build; emscripten's cache of its system libraries,
# built from emscripten's sources on the first run, is build/emscripten-cache.
# Nothing is downloaded.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh web-build
jobs=${JOBS:-$(nproc)}

# Debian's emscripten keeps a frozen cache of its own in /usr/share; this
# build keeps one in the build folder that it may fill. emscripten's tools
# find Debian's acorn through NODE_PATH.
export EM_CACHE="$PWD/build/emscripten-cache" EM_FROZEN_CACHE=""
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
mkdir -p "$EM_CACHE"

# emscripten tells of each system library it builds on the error stream;
# that goes to a log, shown when the build fails.
log=build/web-build.log
if ! { emcmake cmake -S . -B build/web-build -DCMAKE_BUILD_TYPE=Release -DVELKAMO_WERROR=ON \
         -DSTB_INCLUDE_DIR=/usr/include/stb -DWEB_OUTPUT_DIR="$PWD/build/web" &&
       cmake --build build/web-build --parallel "$jobs"; } >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
echo "$PWD/build/web"
