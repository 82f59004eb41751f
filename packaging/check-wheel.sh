#!/usr/bin/env bash
# Checks the pip-installable project (pyproject.toml, setup.py) as the
# README has a user install it, offline, on a copy of the source tree:
#   packaging/check-wheel.sh BUILD_DIR
# BUILD_DIR is a build tree with the Python module (the g++ build), whose
# install component "python" the wheel's package must match file for file.
# python3 -m build --wheel --no-isolation makes the wheel; its name and
# metadata are checked; it is installed into a fresh virtual environment
# (--system-site-packages, for Debian's numpy) and imported and run there,
# then uninstalled, and so is the project with pip install
# --no-build-isolation. JOBS=N compiles N files at a time. Prints a line a
# check and a summary; exits 1 when any check fails.
set -euo pipefail

reference_build=${1:-}
if [ ! -f "$reference_build/CMakeCache.txt" ]; then
  echo "usage: packaging/check-wheel.sh BUILD_DIR" >&2
  exit 2
fi
reference_build=$(realpath "$reference_build")
repo=$(cd "$(dirname "$0")/.." && pwd)
unset PYTHONPATH PIP_INDEX_URL PIP_EXTRA_INDEX_URL
export PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PYTHONDONTWRITEBYTECODE=1
export CMAKE_BUILD_PARALLEL_LEVEL=${JOBS:-$(nproc)}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0
failed=0
pass() { echo "ok   $1"; passed=$((passed + 1)); }
fail() { echo "FAIL $1"; shift; printf '     %s\n' "$@"; failed=$((failed + 1)); }

version=$(sed -n 's/^project(Velkamo VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
tag=$(/usr/bin/python3 -c 'import sys; print("cp%d%d" % sys.version_info[:2])')
"$repo/packaging/copy-source.sh" "$work/source"

# The wheel, and what it holds.
if (cd "$work/source" && /usr/bin/python3 -m build --wheel --no-isolation --outdir "$work/dist") >"$work/build.log" 2>&1; then
  pass "python3 -m build --wheel --no-isolation"
else
  fail "python3 -m build --wheel --no-isolation" "$(tail -n 20 "$work/build.log")"
fi
wheel="$work/dist/velkamo-$version-$tag-${tag}-linux_x86_64.whl"
metadata=$(unzip -p "$wheel" "velkamo-$version.dist-info/METADATA" 2>/dev/null || true)
field() { sed -n "s/^$1: //p" <<<"$metadata" | paste -sd ' ' -; }
if [ -f "$wheel" ] && [ "$(field Name)" = velkamo ] && [ "$(field Version)" = "$version" ] &&
  [ "$(field License)" = MIT ] && [ "$(field Requires-Dist)" = numpy ]; then
  pass "the wheel ${wheel##*/}: Name velkamo, Version $version, License MIT, Requires-Dist numpy"
else
  fail "the wheel's name and metadata" "wheels: $(ls "$work/dist" 2>/dev/null | paste -sd ' ' -) (want ${wheel##*/})" \
    "$metadata"
fi

# The same package as the CMake build installs, py.typed and the extension
# included.
cmake --install "$reference_build" --component python --prefix "$work/cmake-install" >/dev/null
(cd "$work/cmake-install"/lib/python3*/*-packages && find velkamo -type f | sort) >"$work/cmake-files"
unzip -Z1 "$wheel" 2>/dev/null | grep '^velkamo/' | sort >"$work/wheel-files" || true
if [ -s "$work/wheel-files" ] && cmp -s "$work/cmake-files" "$work/wheel-files" &&
  grep -qx velkamo/py.typed "$work/wheel-files"; then
  pass "the wheel's package is the CMake install's, file for file: $(paste -sd ' ' - <"$work/wheel-files")"
else
  fail "the wheel's package against the CMake install's" "$(diff "$work/cmake-files" "$work/wheel-files" || true)"
fi

# Installed into a fresh virtual environment, it imports from there, finds
# its record and hulls the sample; uninstalled, nothing of it is left.
probe='import importlib.metadata as m, sys, velkamo
print(velkamo.__file__.startswith(sys.prefix), m.version("velkamo"), len(velkamo.hull_of_file(sys.argv[1]).corners))'
try_install() {
  local name=$1 venv="$work/venv-$2"
  shift 2
  /usr/bin/python3 -m venv --system-site-packages "$venv"
  local output probed listed gone left
  if ! output=$(cd "$work" && "$venv/bin/pip" install "$@" 2>&1); then
    fail "$name" "$(tail -n 20 <<<"$output")"
    return
  fi
  probed=$(cd "$work" && "$venv/bin/python" -c "$probe" "$repo/examples/sample.png" 2>&1 || true)
  listed=$(cd "$work" && "$venv/bin/pip" list 2>/dev/null | awk '$1 == "velkamo" { print $2 }')
  (cd "$work" && "$venv/bin/pip" uninstall -y velkamo) >/dev/null 2>&1 || true
  gone=$(cd "$work" && "$venv/bin/python" -c 'import velkamo' 2>&1 | tail -n 1 || true)
  left=$(find "$venv"/lib/python3*/site-packages -maxdepth 1 -name 'velkamo*' | paste -sd ' ' -)
  if [ "$probed" = "True $version 22" ] && [ "$listed" = "$version" ] &&
    [ "$gone" = "ModuleNotFoundError: No module named 'velkamo'" ] && [ -z "$left" ]; then
    pass "$name: imports from the environment, version $version (pip list too), the sample's 22 corners; pip uninstall leaves nothing"
  else
    fail "$name" "import: $probed" "pip list: ${listed:-nothing}" "after pip uninstall: $gone" "left: ${left:-nothing}"
  fi
}
try_install "the wheel in a fresh venv" wheel "$wheel"
try_install "pip install --no-build-isolation . in a fresh venv" source --no-build-isolation "$work/source"

echo "wheel: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
