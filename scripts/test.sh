#!/usr/bin/env bash
# Builds the tool and its tests four ways and runs the whole suite in each:
# g++, clang++, clang++ with AddressSanitizer and UndefinedBehaviorSanitizer,
# and a cross build for Windows with MinGW-w64, run as Windows programs under
# Wine in a Wine prefix of the build tree's own. Between the native builds
# and the Windows one it builds the Debian packages and the wheel and checks
# them (installing the packages on this machine as root, and removing them
# again); last it runs the fuzz targets.
# Each native build but the sanitizer one also installs the library into a
# temporary prefix and builds the C++ example against it; the g++ build adds
# the Python module, its pytest files and the Dask example.
# Every build treats compiler warnings as errors. The clang++ build saves PNG
# files with the codec's own writer, the others with the tool's writer, its
# checksums from libdeflate in the g++ and sanitizer builds and from zlib in
# the Windows build (Debian has no libdeflate for it).
# The native suites include the manual page's checks. The package step
# builds the four Debian packages and checks them
# (packaging/check-package.sh: lintian, where their files lie, their
# dependencies, the packaged program against the g++ build's, and, installed
# on this machine and removed again, the README's C++ and Python examples
# built and run against them), then builds the wheel and installs it and the
# project with pip into fresh virtual environments
# (packaging/check-wheel.sh).
# The web step builds the WebAssembly module and the page with emscripten
# and tests them under Node and in headless Chromium against the g++ build.
# The fuzz targets run for 60 seconds in all, with a fixed seed so that a
# run repeats.
# From a fresh clone with the Debian packages installed, a whole run took
# 9 min 32 s with one job a core on a 15-core machine shared with other work; the
# packages that scripts/setup.sh installs on a fresh machine add their
# download and unpacking.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh test
# JOBS=N runs at most N compiles and tests at a time (default: one a core).
jobs=${JOBS:-$(nproc)}

run_suite() {
  local name=$1 compiler=$2
  shift 2
  echo "== $name"
  CXX=$compiler cmake -S . -B "build/$name" -DVELKAMO_WERROR=ON "$@" >/dev/null
  cmake --build "build/$name" --parallel "$jobs" >/dev/null
  ctest --test-dir "build/$name" --parallel "$jobs" --output-on-failure
}

run_suite gcc g++ -DCMAKE_BUILD_TYPE=Release -DVELKAMO_LIBDEFLATE=ON -DVELKAMO_PYTHON=ON
run_suite clang clang++ -DCMAKE_BUILD_TYPE=Release -DVELKAMO_LIBDEFLATE=OFF -DVELKAMO_ZLIB=OFF -DVELKAMO_PYTHON=OFF
run_suite sanitize clang++ -DCMAKE_BUILD_TYPE=Debug -DVELKAMO_SANITIZE=ON -DVELKAMO_LIBDEFLATE=ON -DVELKAMO_PYTHON=OFF

# The WebAssembly module and its page, tested against the g++ build's tool
# and command.
echo "== web"
JOBS=$jobs scripts/test-web.sh build/gcc

echo "== package"
deb_list=$(JOBS=$jobs scripts/package.sh)
mapfile -t debs <<<"$deb_list"
packaging/check-package.sh build/gcc/console/Velkamo "${debs[@]}"
JOBS=$jobs packaging/check-wheel.sh build/gcc

# The Wine prefix is made on first use (or here, so that making it is not
# counted against a test's time); its wineserver is stopped at the end.
echo "== windows"
cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/MinGW-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DVELKAMO_WERROR=ON -DVELKAMO_ZLIB=ON >/dev/null
cmake --build build/windows --parallel "$jobs" >/dev/null
trap 'build/windows/wine-run.sh --stop' EXIT
build/windows/wine-run.sh --init
ctest --test-dir build/windows --parallel "$jobs" --output-on-failure

JOBS=$jobs FUZZ_SEED=1 scripts/fuzz.sh 60
