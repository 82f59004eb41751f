#!/usr/bin/env bash
# Checks a built Debian package of Velkamo:
#   packaging/check-package.sh DEB REFERENCE
# DEB is the .deb (scripts/package.sh prints its path), REFERENCE a Velkamo
# built in a build tree, to compare the packaged program with. Prints a line
# a check and a summary; exits 1 when any check fails.
set -euo pipefail

deb=${1:-}
reference=${2:-}
if [ ! -f "$deb" ] || [ ! -x "$reference" ]; then
  echo "usage: packaging/check-package.sh DEB REFERENCE_VELKAMO" >&2
  exit 2
fi
deb=$(realpath "$deb")
reference=$(realpath "$reference")
repo=$(cd "$(dirname "$0")/.." && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0
failed=0
pass() { echo "ok   $1"; passed=$((passed + 1)); }
fail() { echo "FAIL $1"; shift; printf '     %s\n' "$@"; failed=$((failed + 1)); }

# The control fields match the changelog: name, version, and the version of
# the changelog inside the package.
package=$(dpkg-deb -f "$deb" Package)
version=$(dpkg-deb -f "$deb" Version)
expected=$(dpkg-parsechangelog -l "$repo/packaging/changelog" -S Version)
dpkg-deb -x "$deb" "$work/root"
doc="$work/root/usr/share/doc/$package"
packaged=""
if [ -f "$doc/changelog.Debian.gz" ]; then
  gzip -dc "$doc/changelog.Debian.gz" >"$work/changelog"
  packaged=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
fi
if [ "$package" = velkamo ] && [ "$version" = "$expected" ] && [ "$packaged" = "$version" ]; then
  pass "package $package $version, as the changelog it holds"
else
  fail "package name and version" "Package: $package (want velkamo)" \
    "Version: $version; packaging/changelog: $expected; packaged changelog: ${packaged:-none}"
fi

# lintian: no error, and every warning named in docs/packaging.md with its reason.
lintian_output=$(lintian --display-info "$deb" 2>/dev/null || true)
errors=$(grep '^E: ' <<<"$lintian_output" || true)
unexplained=()
while read -r tag; do
  [ -n "$tag" ] || continue
  grep -qF "\`$tag\`" "$repo/docs/packaging.md" || unexplained+=("$tag")
done < <(sed -n 's/^W: [^:]*: \([^ ]*\).*/\1/p' <<<"$lintian_output" | sort -u)
if [ -z "$errors" ] && [ ${#unexplained[@]} -eq 0 ]; then
  pass "lintian: no error; warnings all named in docs/packaging.md: $(grep -c '^W: ' <<<"$lintian_output" || true)"
else
  fail "lintian" "${errors:-no errors}" "warnings not named in docs/packaging.md: ${unexplained[*]:-none}"
fi

# Every file lies under the standard folders of a Debian package: programs,
# manual pages (compressed), the package's own documentation folder, and the
# library folders.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
outside=()
while read -r path; do
  path=${path#./}
  path=${path%/}
  case "$path" in
    "" | usr | usr/bin | usr/share | usr/share/man | usr/share/doc | usr/lib | usr/include) ;;
    usr/bin/* | "usr/share/doc/$package" | "usr/share/doc/$package"/*) ;;
    usr/share/man/man[1-9] | usr/share/man/man[1-9]/*.gz) ;;
    "usr/lib/$multiarch" | "usr/lib/$multiarch"/* | usr/include/*) ;;
    *) outside+=("$path") ;;
  esac
done < <(dpkg-deb --fsys-tarfile "$deb" | tar -t)
if [ ${#outside[@]} -eq 0 ]; then
  pass "every file under /usr/bin, /usr/share/man, /usr/share/doc/$package or the library folders"
else
  fail "files outside the standard folders" "${outside[@]}"
fi

# The files a user expects are there.
missing=()
for path in usr/bin/Velkamo usr/share/man/man1/Velkamo.1.gz "usr/share/doc/$package/copyright" \
  "usr/share/doc/$package/changelog.Debian.gz"; do
  [ -f "$work/root/$path" ] || missing+=("/$path")
done
if [ ${#missing[@]} -eq 0 ]; then
  pass "holds /usr/bin/Velkamo, its manual page, copyright and changelog"
else
  fail "files missing" "${missing[@]}"
fi

# The manual page in the package renders without a warning.
man_warnings=$(gzip -dc "$work/root/usr/share/man/man1/Velkamo.1.gz" 2>&1 | groff -man -ww -z 2>&1 || true)
if [ -f "$work/root/usr/share/man/man1/Velkamo.1.gz" ] && [ -z "$man_warnings" ]; then
  pass "the packaged manual page renders without warnings"
else
  fail "the packaged manual page" "$man_warnings"
fi

# Every declared dependency is the real name of an installed package.
depends=$(dpkg-deb -f "$deb" Depends)
unknown=()
names=()
IFS=',|' read -ra alternatives <<<"$depends"
for alternative in "${alternatives[@]}"; do
  name=$(sed -E 's/^ *//; s/[ (:].*//' <<<"$alternative")
  [ -n "$name" ] || continue
  names+=("$name")
  dpkg -s "$name" >/dev/null 2>&1 || unknown+=("$name")
done
if [ ${#names[@]} -gt 0 ] && [ ${#unknown[@]} -eq 0 ]; then
  pass "dependencies installed packages: ${names[*]}"
else
  fail "dependencies" "Depends: ${depends:-none}" "not installed packages: ${unknown[*]:-none}"
fi

# The dependencies cover every shared library the program loads: the package
# that holds each library is among them.
uncovered=()
while read -r library; do
  owner=$(dpkg -S "$library" 2>/dev/null || dpkg -S "${library#/usr}" 2>/dev/null ||
    dpkg -S "/usr$library" 2>/dev/null || true)
  owner=${owner%%:*}
  if [ -z "$owner" ] || [[ " ${names[*]} " != *" $owner "* ]]; then
    uncovered+=("$library (${owner:-no package})")
  fi
done < <(ldd "$work/root/usr/bin/Velkamo" | sed -n 's/.*=> \(\/[^ ]*\) .*/\1/p')
if [ ${#uncovered[@]} -eq 0 ]; then
  pass "every shared library of /usr/bin/Velkamo comes from a declared dependency"
else
  fail "libraries without a dependency" "${uncovered[@]}"
fi

# The packaged program does what the build tree's does: the same report
# counts and the same output bytes for the sample.
run() {
  local program=$1 output=$2 status=0
  "$program" "$repo/examples/sample.png" -o "$output" >"$output.report" || status=$?
  echo "$status"
}
packaged_status=$(run "$work/root/usr/bin/Velkamo" "$work/packaged.png")
reference_status=$(run "$reference" "$work/reference.png")
counts() { grep -E '^(Points|Convex Points) = ' "$1" || true; }
if [ "$packaged_status" = 0 ] && [ "$reference_status" = 0 ] &&
  [ "$(counts "$work/packaged.png.report")" = "$(counts "$work/reference.png.report")" ] &&
  [ "$(counts "$work/packaged.png.report" | wc -l)" = 2 ] &&
  cmp -s "$work/packaged.png" "$work/reference.png"; then
  pass "the packaged Velkamo on the sample: $(counts "$work/packaged.png.report" | paste -sd ' ' -), the same bytes as $reference"
else
  fail "the packaged Velkamo on the sample" \
    "status $packaged_status (build tree: $reference_status)" \
    "packaged: $(paste -sd ' ' - <"$work/packaged.png.report" 2>/dev/null)" \
    "build tree: $(paste -sd ' ' - <"$work/reference.png.report" 2>/dev/null)" \
    "$(cmp "$work/packaged.png" "$work/reference.png" 2>&1 || true)"
fi

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
