#!/usr/bin/env bash
# The package check fails when a tool it relies on is missing or fails in a
# way its findings do not explain, without building the packages:
#   tests/package/check-package-tools.sh packaging/check-package.sh
# --tools with every tool there passes, and with lintian, readelf or ldd
# left off the PATH fails and names it; so does a whole check. Then a whole
# check on a small package made here, named libvelkamo0 (one ELF program,
# and another at the shared library's place), given alone so that the check
# stops before it installs anything, with stand-ins first on the PATH: lintian, readelf and ldd
# killed by a signal, and lintian exiting 1 (its run-time error), each fail
# their check with the status; lintian exiting 0 with nothing to say passes,
# and lintian exiting 2 with an error fails on the error alone.
set -euo pipefail

check=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0
failed=0
expect() {
  local what=$1 status=$2 want_status=$3 output=$4
  shift 4
  local missing=() text
  [ "$status" = "$want_status" ] || missing+=("status $status, want $want_status")
  for text in "$@"; do
    if [[ "$text" == '!'* ]]; then
      ! grep -qF -- "${text#!}" <<<"$output" || missing+=("printed: ${text#!}")
    else
      grep -qF -- "$text" <<<"$output" || missing+=("not printed: $text")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    echo "ok   $what"
    passed=$((passed + 1))
  else
    echo "FAIL $what"
    printf '     %s\n' "${missing[@]}"
    sed 's/^/     | /' <<<"$output"
    failed=$((failed + 1))
  fi
}
# Runs the check with the arguments given after the PATH it is to have;
# sets status and output.
run_check() {
  local path=$1
  shift
  status=0
  output=$(env "PATH=$path" "$BASH" "$check" "$@" 2>&1) || status=$?
}

run_check "$PATH" --tools
expect "--tools with every tool on the PATH" "$status" 0 "$output" "ok   the tools the checks run"

# A small package: an ELF program, and another at libvelkamo0's library path.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
root="$work/libvelkamo0"
mkdir -p "$root/DEBIAN" "$root/usr/bin" "$root/usr/lib/$multiarch"
printf 'Package: libvelkamo0\nVersion: 0.0-1\nArchitecture: all\nMaintainer: nobody <nobody@example.invalid>\nDescription: a stand-in\n not a package of the project\n' \
  >"$root/DEBIAN/control"
cp /bin/true "$root/usr/bin/stand-in"
cp /bin/true "$root/usr/lib/$multiarch/libvelkamo.so.0"
deb="$work/stand-in.deb"
dpkg-deb --root-owner-group --build "$root" "$deb" >/dev/null

# Every command of the system's folders but one, as links in a folder of
# their own.
path_without() {
  local folder="$work/without-$1" dir program
  mkdir -p "$folder"
  for dir in /usr/local/bin /usr/bin /bin /usr/sbin /sbin; do
    [ -d "$dir" ] || continue
    for program in "$dir"/*; do
      name=${program##*/}
      [ "$name" != "$1" ] && [ ! -e "$folder/$name" ] && [ -x "$program" ] && ln -s "$program" "$folder/$name"
    done
  done
  echo "$folder"
}
for tool in lintian readelf ldd; do
  folder=$(path_without "$tool")
  run_check "$folder" --tools
  expect "--tools without $tool" "$status" 1 "$output" "FAIL the tools the checks run" "missing: $tool "
  run_check "$folder" /bin/true "$deb"
  expect "a whole check without $tool" "$status" 1 "$output" "missing: $tool " "package: 0 passed, 1 failed"
done

# A stand-in for one tool, in a folder of its own before the system's
# folders on the PATH, and a whole check with it: NAME TOOL SCRIPT, then
# what the output must hold (or, after a !, must not).
with_stand_in() {
  local name=$1 tool=$2 script=$3
  shift 3
  mkdir -p "$work/$name"
  printf '#!/bin/sh\n%s\n' "$script" >"$work/$name/$tool"
  chmod +x "$work/$name/$tool"
  run_check "$work/$name:$PATH" /bin/true "$deb"
  expect "$name" "$status" 1 "$output" "$@"
}
crash='kill -SEGV $$'
with_stand_in "lintian killed by a signal" lintian "$crash" "FAIL lintian" "lintian itself failed, status 139"
with_stand_in "lintian's run-time error" lintian 'echo "internal error" >&2; exit 1' \
  "FAIL lintian" "lintian itself failed, status 1: internal error"
with_stand_in "lintian with nothing to say" lintian 'exit 0' "ok   lintian: no error" "!FAIL lintian"
with_stand_in "lintian finding an error" lintian 'echo "E: libvelkamo0: a-finding"; exit 2' \
  "FAIL lintian" "E: libvelkamo0: a-finding" "!lintian itself failed"
with_stand_in "readelf killed by a signal" readelf "$crash" \
  "FAIL files missing" "readelf -dW failed on libvelkamo.so.0, status 139"
with_stand_in "ldd killed by a signal" ldd "$crash" "FAIL dependencies" "ldd libvelkamo0/usr/bin/stand-in: status 139"

# With the real tools, neither readelf nor ldd is said to have failed.
run_check "$PATH" /bin/true "$deb"
expect "the real readelf and ldd" "$status" 1 "$output" "ok   the tools the checks run" "!readelf -dW failed" \
  "!ldd libvelkamo0/"

echo "check-package tools: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
