#!/usr/bin/env bash
# Cross-builds Velkamo.exe for 64-bit Windows with MinGW-w64: one file that
# needs no DLL beyond Windows' own.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh windows
cmake -S . -B build/windows-release -DCMAKE_TOOLCHAIN_FILE=cmake/MinGW-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DVELKAMO_BUILD_TESTS=OFF -DVELKAMO_ZLIB=ON >/dev/null
cmake --build build/windows-release --parallel "$(nproc)" >/dev/null
echo "Wrote $(pwd)/build/windows-release/console/Velkamo.exe"
