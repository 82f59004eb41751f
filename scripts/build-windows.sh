#!/usr/bin/env bash
# Cross-builds Velkamo.exe for 64-bit Windows with MinGW-w64: one file that
# needs no DLL beyond Windows' own. Then packs it with the README and the
# licence into a zip named with the version, ready to attach to a release.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh windows
build=build/windows-release
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/MinGW-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DVELKAMO_BUILD_TESTS=OFF -DVELKAMO_ZLIB=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)" >/dev/null
rm -f "$build"/Velkamo-*-windows-*.zip
(cd "$build" && cpack -G ZIP >/dev/null)

zips=("$build"/Velkamo-*-windows-*.zip)
[ ${#zips[@]} -eq 1 ] && [ -f "${zips[0]}" ] || { echo "cpack made no single Velkamo-*-windows-*.zip in $build" >&2; exit 1; }
echo "Wrote $(pwd)/$build/console/Velkamo.exe"
echo "Wrote $(pwd)/${zips[0]}"
