#!/usr/bin/env bash
# Tests the WebAssembly module and the page against a native build: builds
# them (scripts/build-web.sh), runs the module's tests under Node's test
# runner and the page's in headless Chromium (tests/web/). The native build
# to compare with is NATIVE (scripts/test.sh passes build/gcc); without one,
# the tool and the command are built in build/web-native. The page's
# screenshots stay in build/web-test.
#   scripts/test-web.sh [NATIVE]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh web
jobs=${JOBS:-$(nproc)}
native=${1:-build/web-native}
if [ ! -x "$native/shell/velkamo" ] || [ ! -x "$native/console/Velkamo" ]; then
  scripts/setup.sh build
  cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release -DVELKAMO_LIBDEFLATE=ON -DVELKAMO_PYTHON=OFF \
    -DVELKAMO_BUILD_TESTS=OFF >/dev/null
  cmake --build "$native" --parallel "$jobs" >/dev/null
fi
web=$(JOBS=$jobs scripts/build-web.sh | tail -n 1)
export VELKAMO_WEB="$web" VELKAMO_NATIVE="$native"
node --test tests/web/module.test.mjs
/usr/bin/python3 -m pytest -q -p no:cacheprovider tests/web/page_test.py
