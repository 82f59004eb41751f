#!/usr/bin/env bash
# Builds the Debian package of Velkamo in build/package and prints the path of
# the .deb, the only line on standard output:
#   sudo apt install "$(scripts/package.sh)"
# It is compiled with the flags Debian builds its packages with
# (dpkg-buildflags, all hardening on), and dated by packaging/changelog.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh package >&2

build=build/package
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
# CMake reads no CPPFLAGS: the preprocessor flags (fortification) go with
# the compiler's.
export CXXFLAGS="$CPPFLAGS $CXXFLAGS"
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l packaging/changelog -S Timestamp)
export SOURCE_DATE_EPOCH

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELKAMO_BUILD_TESTS=OFF \
  -DVELKAMO_LIBDEFLATE=ON -DVELKAMO_MANPAGE=ON -DVELKAMO_PYTHON=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" >/dev/null
rm -f "$build"/velkamo_*.deb
(cd "$build" && cpack -G DEB >/dev/null)

debs=("$build"/velkamo_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "cpack made no single velkamo_*.deb in $build" >&2; exit 1; }
echo "$(pwd)/${debs[0]}"
