#!/usr/bin/env bash
# Builds the Debian packages of Velkamo in build/package and prints the path
# of each .deb, one a line, the only lines on standard output:
#   sudo apt install $(scripts/package.sh)
# velkamo (the tool), libvelkamo0, libvelkamo-dev and python3-velkamo, all
# from one build and one version, with debhelper (dpkg-buildpackage -b) from
# packaging/debian, on a copy of the source tree in build/package/source so
# that the build writes nothing beside the repository (dpkg-buildpackage puts
# its results in the parent folder). The flags are Debian's (dpkg-buildflags,
# all hardening on); the version and the date are packaging/changelog's.
# JOBS=N compiles N files at a time (default: one a core).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh package >&2

build=build/package
rm -rf "$build"
packaging/copy-source.sh "$build/source"
cp -RL packaging/debian "$build/source/debian"

log="$build/build.log"
if ! (cd "$build/source" &&
  DEB_BUILD_OPTIONS="parallel=${JOBS:-$(nproc)}" dpkg-buildpackage -us -uc -b) >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "dpkg-buildpackage failed; the whole output is in $log" >&2
  exit 1
fi

debs=("$build"/*.deb)
[ -f "${debs[0]}" ] || { echo "dpkg-buildpackage made no .deb in $build (see $log)" >&2; exit 1; }
for deb in "${debs[@]}"; do
  echo "$(pwd)/$deb"
done
