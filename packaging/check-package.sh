#!/usr/bin/env bash
# Checks the built Debian packages of Velkamo:
#   packaging/check-package.sh REFERENCE DEB...
# DEB... are the four .deb files (scripts/package.sh prints their paths),
# REFERENCE a Velkamo built in a build tree, to compare the packaged program
# with. First the files themselves: names, version, lintian, where the files
# lie, the dependencies. Then it installs the four on this machine (as root,
# or through sudo), builds and runs the README's C++ example with pkg-config
# and with find_package(Velkamo) and runs its Python example with
# /usr/bin/python3, all from what the packages put under /usr, opens the
# manual page with man, and removes the packages again (also when a check
# fails), checking that nothing they installed is left. It installs nothing
# over a package of these names that is already installed. Prints a line a
# check and a summary; exits 1 when any check fails. A tool it relies on
# that is missing, or that fails in a way its findings do not explain (a
# crash), fails the check too, rather than leaving a check with nothing to
# judge by.
#   packaging/check-package.sh --tools
# checks only that every tool it runs is there.
set -euo pipefail

# The programs the checks run; /usr/bin/python3 and sudo are looked for by
# the checks that need them.
tools=(lintian readelf ldd dpkg dpkg-deb dpkg-query dpkg-architecture dpkg-parsechangelog groff gzip tar cmp c++
  cmake pkg-config man)
check_tools() {
  local missing=() tool
  for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
  done
  [ -x /usr/bin/python3 ] || missing+=(/usr/bin/python3)
  if [ ${#missing[@]} -eq 0 ]; then
    echo "ok   the tools the checks run: ${tools[*]} /usr/bin/python3"
  else
    echo "FAIL the tools the checks run"
    echo "     missing: ${missing[*]} (scripts/setup.sh package installs them)"
    return 1
  fi
}
if [ "${1:-}" = --tools ]; then
  check_tools
  exit
fi

reference=${1:-}
shift || true
if [ ! -x "$reference" ] || [ $# -eq 0 ]; then
  echo "usage: packaging/check-package.sh REFERENCE_VELKAMO DEB..." >&2
  echo "       packaging/check-package.sh --tools" >&2
  exit 2
fi
if ! check_tools; then
  echo "package: 0 passed, 1 failed"
  exit 1
fi
reference=$(realpath "$reference")
repo=$(cd "$(dirname "$0")/.." && pwd)
# Nothing of a build tree or of another install is looked for.
unset PKG_CONFIG_PATH CMAKE_PREFIX_PATH PYTHONPATH LD_LIBRARY_PATH

work=$(mktemp -d)
chmod 755 "$work"
installed=no
cleanup() {
  [ "$installed" = no ] || remove_packages >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
pass() { echo "ok   $1"; passed=$((passed + 1)); }
fail() { echo "FAIL $1"; shift; printf '     %s\n' "$@"; failed=$((failed + 1)); }

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir="usr/lib/$multiarch"
site=usr/lib/python3/dist-packages
expected_version=$(dpkg-parsechangelog -l "$repo/packaging/changelog" -S Version)
upstream_version=${expected_version%-*}
wanted_packages="libvelkamo-dev libvelkamo0 python3-velkamo velkamo"

# Each package unpacked into a folder of its own, by name.
declare -A deb_of
bad_versions=()
for deb in "$@"; do
  deb=$(realpath "$deb")
  package=$(dpkg-deb -f "$deb" Package)
  version=$(dpkg-deb -f "$deb" Version)
  deb_of[$package]=$deb
  dpkg-deb -x "$deb" "$work/$package"
  packaged=""
  if [ -f "$work/$package/usr/share/doc/$package/changelog.Debian.gz" ]; then
    gzip -dc "$work/$package/usr/share/doc/$package/changelog.Debian.gz" >"$work/$package.changelog"
    packaged=$(dpkg-parsechangelog -l "$work/$package.changelog" -S Version)
  fi
  if [ "$version" != "$expected_version" ] || [ "$packaged" != "$version" ]; then
    bad_versions+=("$package: Version $version, packaged changelog ${packaged:-none}")
  fi
done
packages=$(printf '%s\n' "${!deb_of[@]}" | sort | paste -sd ' ' -)
if [ "$packages" = "$wanted_packages" ] && [ ${#bad_versions[@]} -eq 0 ]; then
  pass "packages $packages, each $expected_version as the changelog it holds"
else
  fail "package names and versions" "packages: $packages (want $wanted_packages)" \
    "packaging/changelog: $expected_version" "${bad_versions[@]}"
fi
have() { [ -n "${deb_of[$1]:-}" ]; }

# lintian: no error, and every warning named in docs/packaging.md with its
# reason. It exits 0, or 2 when it found an error; any other status is its
# own failure (1 for a run-time error, or a signal), with nothing to judge by.
lintian_status=0
lintian_output=$(lintian --display-info "${deb_of[@]}" 2>"$work/lintian.err") || lintian_status=$?
errors=$(grep '^E: ' <<<"$lintian_output" || true)
if [ "$lintian_status" -ne 0 ] && [ "$lintian_status" -ne 2 ]; then
  errors="lintian itself failed, status $lintian_status: $(tail -n 3 "$work/lintian.err" | paste -sd ' ' -)${errors:+; }$errors"
fi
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
# manual pages (compressed), the package's own documentation folder, the
# library folders and the folder of Debian's python3 modules.
outside=()
for package in "${!deb_of[@]}"; do
  while read -r path; do
    path=${path#./}
    path=${path%/}
    case "$path" in
      "" | usr | usr/bin | usr/share | usr/share/man | usr/share/doc | usr/lib | usr/include) ;;
      usr/bin/* | "usr/share/doc/$package" | "usr/share/doc/$package"/*) ;;
      usr/share/man/man[1-9] | usr/share/man/man[1-9]/*.gz) ;;
      "$libdir" | "$libdir"/* | usr/include/*) ;;
      usr/lib/python3 | "$site" | "$site"/velkamo | "$site"/velkamo/* | "$site"/velkamo-*.dist-info*) ;;
      *) outside+=("$package: $path") ;;
    esac
  done < <(dpkg-deb --fsys-tarfile "${deb_of[$package]}" | tar -t)
done
if [ ${#outside[@]} -eq 0 ]; then
  pass "every file under /usr/bin, /usr/share/man, /usr/share/doc/<package>, the library folders or $site"
else
  fail "files outside the standard folders" "${outside[@]}"
fi

# The files a user expects are in the package they expect them in.
expected_files=(
  velkamo:usr/bin/Velkamo velkamo:usr/share/man/man1/Velkamo.1.gz
  velkamo:usr/bin/velkamo velkamo:usr/share/man/man1/velkamo.1.gz
  "libvelkamo0:$libdir/libvelkamo.so.0"
  "libvelkamo-dev:$libdir/libvelkamo.so" "libvelkamo-dev:$libdir/libvelkamo.a"
  libvelkamo-dev:usr/include/velkamo/Velkamo.h libvelkamo-dev:usr/include/velkamo/VelkamoVersion.h
  "libvelkamo-dev:$libdir/cmake/Velkamo/VelkamoConfig.cmake" "libvelkamo-dev:$libdir/pkgconfig/velkamo.pc"
  "python3-velkamo:$site/velkamo/__init__.py" "python3-velkamo:$site/velkamo/py.typed"
  "python3-velkamo:$site/velkamo-$upstream_version.dist-info/METADATA")
for package in "${!deb_of[@]}"; do
  expected_files+=("$package:usr/share/doc/$package/copyright" "$package:usr/share/doc/$package/changelog.Debian.gz")
done
missing=()
for entry in "${expected_files[@]}"; do
  [ -e "$work/${entry%%:*}/${entry#*:}" ] || [ -L "$work/${entry%%:*}/${entry#*:}" ] || missing+=("${entry%%:*}: /${entry#*:}")
done
extension=("$work/python3-velkamo/$site/velkamo/_velkamo".cpython-*.so)
[ -f "${extension[0]}" ] || missing+=("python3-velkamo: the extension $site/velkamo/_velkamo.cpython-*.so")
soname=""
if [ -f "$work/libvelkamo0/$libdir/libvelkamo.so.0" ]; then
  readelf_status=0
  dynamic=$(readelf -dW "$work/libvelkamo0/$libdir/libvelkamo.so.0" 2>&1) || readelf_status=$?
  soname=$(sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p' <<<"$dynamic")
  [ "$readelf_status" -eq 0 ] ||
    missing+=("libvelkamo0: readelf -dW failed on libvelkamo.so.0, status $readelf_status: $(tail -n 1 <<<"$dynamic")")
fi
[ "$soname" = libvelkamo.so.0 ] || missing+=("libvelkamo0: a library with the SONAME libvelkamo.so.0 (${soname:-none})")
if [ ${#missing[@]} -eq 0 ]; then
  pass "the two commands and their pages, the library (SONAME $soname), its headers, CMake package and velkamo.pc, the module and its dist-info, and everywhere copyright and changelog"
else
  fail "files missing" "${missing[@]}"
fi

# The manual pages in the package render without a warning.
man_warnings=()
pages=("$work/velkamo/usr/share/man/man"*/*.gz)
for page in "${pages[@]}"; do
  [ -f "$page" ] || continue
  warnings=$(gzip -dc "$page" 2>&1 | groff -man -ww -z 2>&1) || warnings="gzip or groff failed, status $?: $warnings"
  [ -z "$warnings" ] || man_warnings+=("${page#"$work/velkamo"}: $warnings")
done
if [ -f "${pages[0]}" ] && [ ${#man_warnings[@]} -eq 0 ]; then
  pass "the packaged manual pages render without warnings: ${#pages[@]}"
else
  fail "the packaged manual pages" "${man_warnings[@]:-no page}"
fi

# The relations between them and to Debian: libvelkamo-dev needs the
# libvelkamo0 of its own version; the module Debian's python3 of the
# version it was built for, and numpy; a program linked against the library
# libvelkamo0 of its minor version (shlibs).
relations=()
depends_of() { dpkg-deb -f "${deb_of[$1]}" Depends; }
python_version=$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')
if have libvelkamo-dev && [[ ", $(depends_of libvelkamo-dev), " != *", libvelkamo0 (= $expected_version), "* ]]; then
  relations+=("libvelkamo-dev: Depends: $(depends_of libvelkamo-dev) (want libvelkamo0 (= $expected_version))")
fi
if have python3-velkamo; then
  for relation in "python3 (>= $python_version~)" python3-numpy; do
    [[ ", $(depends_of python3-velkamo), " == *", $relation, "* ]] ||
      relations+=("python3-velkamo: Depends: $(depends_of python3-velkamo) (want $relation)")
  done
fi
shlibs=$(dpkg-deb -I "${deb_of[libvelkamo0]:-/dev/null}" shlibs 2>/dev/null || true)
next_minor=$(awk -F. '{ print $1 "." $2 + 1 }' <<<"$upstream_version")
if [ "$shlibs" != "libvelkamo 0 libvelkamo0 (>= $upstream_version), libvelkamo0 (<< $next_minor~)" ]; then
  relations+=("libvelkamo0: shlibs: ${shlibs:-none}")
fi
if [ ${#relations[@]} -eq 0 ]; then
  pass "libvelkamo-dev needs libvelkamo0 (= $expected_version), python3-velkamo python3 $python_version and numpy; shlibs: $shlibs"
else
  fail "relations between the packages" "${relations[@]}"
fi

# Every declared dependency is the real name of an installed package or one
# of the four, and the dependencies of each package cover every shared
# library its programs and libraries load: the package that holds each
# library is among them. An ELF file is told by its first four bytes; ldd
# may refuse one only as not dynamic (a static program), and any other
# failure of it fails the check.
unknown=()
uncovered=()
ldd_failures=()
for package in "${!deb_of[@]}"; do
  names=()
  IFS=',|' read -ra alternatives <<<"$(depends_of "$package")"
  for alternative in "${alternatives[@]}"; do
    name=$(sed -E 's/^ *//; s/[ (:].*//' <<<"$alternative")
    [ -n "$name" ] || continue
    names+=("$name")
    [ -n "${deb_of[$name]:-}" ] || dpkg -s "$name" >/dev/null 2>&1 || unknown+=("$package: $name")
  done
  while read -r file; do
    cmp -s -n 4 <(printf '\177ELF') "$file" || continue
    ldd_status=0
    loaded=$(ldd "$file" 2>&1) || ldd_status=$?
    if [ "$ldd_status" -ne 0 ]; then
      [ "$ldd_status" -eq 1 ] && [[ "$loaded" == *"not a dynamic executable"* ]] ||
        ldd_failures+=("ldd ${file#"$work/"}: status $ldd_status: $(tail -n 1 <<<"$loaded")")
      continue
    fi
    while read -r library; do
      owner=$(dpkg -S "$library" 2>/dev/null || dpkg -S "${library#/usr}" 2>/dev/null ||
        dpkg -S "/usr$library" 2>/dev/null || true)
      owner=${owner%%:*}
      if [ -z "$owner" ] || [[ " ${names[*]} " != *" $owner "* ]]; then
        uncovered+=("${file#"$work/"}: $library (${owner:-no package})")
      fi
    done < <(sed -n 's/.*=> \(\/[^ ]*\) .*/\1/p' <<<"$loaded")
  done < <(find "$work/$package" -type f)
done
if [ ${#unknown[@]} -eq 0 ] && [ ${#uncovered[@]} -eq 0 ] && [ ${#ldd_failures[@]} -eq 0 ]; then
  pass "every dependency an installed package; every shared library loaded comes from a declared dependency"
else
  fail "dependencies" "not installed packages: ${unknown[*]:-none}" "${ldd_failures[@]}" "${uncovered[@]}"
fi

# The packaged program does what the build tree's does: the same report
# counts and the same output bytes for the sample.
run_tool() {
  local program=$1 output=$2 status=0
  "$program" "$repo/examples/sample.png" -o "$output" >"$output.report" || status=$?
  echo "$status"
}
packaged_status=$(run_tool "$work/velkamo/usr/bin/Velkamo" "$work/packaged.png")
reference_status=$(run_tool "$reference" "$work/reference.png")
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

# From here on the packages are installed on this machine.
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif sudo -n true 2>/dev/null; then
  as_root=(sudo -n)
else
  fail "installing the packages" "needs root: run as root, or as a user whom sudo lets in without a password"
  echo "package: $passed passed, $failed failed"
  exit 1
fi
# shellcheck disable=SC2086
remove_packages() { "${as_root[@]}" dpkg --purge $wanted_packages; }
present=()
for package in $wanted_packages; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null || true)
  [[ "$status" != ?[^n]* ]] || present+=("$package ($status)")
done
if [ ${#present[@]} -gt 0 ] || [ "$packages" != "$wanted_packages" ]; then
  fail "installing the packages" "not all four built, or already installed: ${present[*]:-}" \
    "(remove them first: dpkg --purge $wanted_packages)"
  echo "package: $passed passed, $failed failed"
  exit 1
fi
# What of the packages' paths is there before they are installed (the
# shared folders), so that whatever else they bring must be gone after.
for package in $wanted_packages; do
  dpkg-deb --fsys-tarfile "${deb_of[$package]}" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^$'
done | sort -u >"$work/paths"
while read -r path; do
  [ ! -e "$path" ] && [ ! -L "$path" ] || echo "$path"
done <"$work/paths" >"$work/paths-before"

installed=yes
if install_output=$("${as_root[@]}" dpkg -i "${deb_of[@]}" 2>&1); then
  pass "dpkg -i of the four"
else
  fail "dpkg -i of the four" "$(tail -n 5 <<<"$install_output")"
fi

# The README's examples, taken from it: the C++ program hull.cpp (the first
# cpp block), the Python script hull.py (the python block) and what the
# Python one prints (the first plain block after it).
/usr/bin/python3 - "$repo/README.md" "$work" <<'EOF'
import re, sys
blocks = re.findall(r"^```(\w*)\n(.*?)^```$", open(sys.argv[1]).read(), re.M | re.S)
languages = [language for language, _ in blocks]
at = languages.index("python")
open(sys.argv[2] + "/hull.cpp", "w").write(blocks[languages.index("cpp")][1])
open(sys.argv[2] + "/hull.py", "w").write(blocks[at][1])
open(sys.argv[2] + "/hull.py.expected", "w").write(next(text for language, text in blocks[at + 1:] if language == ""))
EOF
mkdir "$work/cxx"
cp "$work/hull.cpp" "$work/cxx/hull.cpp"
tail -n +2 "$repo/tests/package/sample-corners.csv" >"$work/corners.expected"
corners_of() { "$1" "$repo/examples/sample.png" "$work/$2.png" >"$work/$2.out" 2>&1 && tail -n +2 "$work/$2.out"; }
# Which file of which package a program loads as libvelkamo.so.0.
loaded_library() {
  local library
  library=$(ldd "$1" | sed -n 's/.*libvelkamo\.so\.0 => \(\/[^ ]*\) .*/\1/p')
  # /lib is /usr/lib on a merged /usr, and dpkg knows the files by the latter.
  library=/usr${library#/usr}
  echo "$library ($(dpkg -S "$library" 2>/dev/null | sed 's/:.*//' || true))"
}
want_library="/$libdir/libvelkamo.so.0 (libvelkamo0)"

# With pkg-config, as the README builds it.
pc_flags=$(echo $(pkg-config --cflags --libs velkamo 2>&1 || true))
pc_libdir=$(pkg-config --variable=libdir velkamo 2>&1 || true)
if (cd "$work/cxx" && c++ -std=c++17 hull.cpp -o hull-pc $pc_flags) >"$work/pc.log" 2>&1 &&
  [ "$pc_libdir" = "/$libdir" ] && [ "$(loaded_library "$work/cxx/hull-pc")" = "$want_library" ] &&
  [ "$(corners_of "$work/cxx/hull-pc" pc)" = "$(cat "$work/corners.expected")" ]; then
  pass "the README's C++ example with pkg-config --cflags --libs velkamo (${pc_flags:-no flags}): the sample's corners, $want_library"
else
  fail "the README's C++ example with pkg-config" "flags: $pc_flags; libdir: $pc_libdir" \
    "$(cat "$work/pc.log")" "loads: $(loaded_library "$work/cxx/hull-pc" 2>/dev/null)" \
    "printed: $(head -n 3 "$work/pc.out" 2>/dev/null | paste -sd ' ' -)"
fi

# With find_package(Velkamo), found in /usr alone.
cat >"$work/cxx/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.22)
project(hull LANGUAGES CXX)
find_package(Velkamo REQUIRED)
message(STATUS "Velkamo_DIR=${Velkamo_DIR}")
add_executable(hull hull.cpp)
target_link_libraries(hull PRIVATE Velkamo::velkamo)
EOF
if cmake -S "$work/cxx" -B "$work/cxx/build" >"$work/cmake.log" 2>&1 &&
  cmake --build "$work/cxx/build" >>"$work/cmake.log" 2>&1 &&
  grep -qx -- "-- Velkamo_DIR=/$libdir/cmake/Velkamo" "$work/cmake.log" &&
  [ "$(loaded_library "$work/cxx/build/hull")" = "$want_library" ] &&
  [ "$(corners_of "$work/cxx/build/hull" cmake)" = "$(cat "$work/corners.expected")" ]; then
  pass "the README's C++ example with find_package(Velkamo) from /$libdir/cmake/Velkamo: the sample's corners, $want_library"
else
  fail "the README's C++ example with find_package(Velkamo)" "$(tail -n 15 "$work/cmake.log")" \
    "loads: $(loaded_library "$work/cxx/build/hull" 2>/dev/null)" \
    "printed: $(head -n 3 "$work/cmake.out" 2>/dev/null | paste -sd ' ' -)"
fi

# The README's Python example with Debian's interpreter, and the module's
# record as importlib.metadata and pip see it.
python_output=$(cd "$work" && /usr/bin/python3 hull.py "$repo/examples/sample.png" "$work/python.png" 2>&1 || true)
python_where=$(cd "$work" && /usr/bin/python3 -c \
  'import importlib.metadata as m, velkamo; print(velkamo.__file__, m.version("velkamo"))' 2>&1 || true)
pip_list=$(cd "$work" && /usr/bin/python3 -m pip list 2>/dev/null | awk '$1 == "velkamo"' || true)
if [ "$python_output" = "$(cat "$work/hull.py.expected")" ] &&
  [ "$python_where" = "/$site/velkamo/__init__.py $upstream_version" ] &&
  [ "$(echo $pip_list)" = "velkamo $upstream_version" ]; then
  pass "the README's Python example with /usr/bin/python3 prints what the README shows; /$site/velkamo $upstream_version for importlib.metadata and pip list"
else
  fail "the README's Python example" "printed: $python_output" "want: $(cat "$work/hull.py.expected")" \
    "module and version: $python_where" "pip list: ${pip_list:-no velkamo}"
fi

# man finds the page and shows it.
man_path=$(man -w Velkamo 2>&1 || true)
man_text=$(MANWIDTH=80 man -P cat Velkamo 2>/dev/null | head -n 5 | paste -sd ' ' - || true)
if [ "$man_path" = /usr/share/man/man1/Velkamo.1.gz ] && [[ "$man_text" == *Velkamo* ]]; then
  pass "man Velkamo shows /usr/share/man/man1/Velkamo.1.gz"
else
  fail "man Velkamo" "man -w: $man_path" "shows: ${man_text:-nothing}"
fi

# The command for many files, from /usr/bin, finds the sample's points and
# as many corners as the packaged Velkamo's report counts, and man finds its
# page beside Velkamo's.
many_output=$(cd "$work" && /usr/bin/velkamo -q "$repo/examples/sample.png" 2>&1 || true)
many_points=$(cut -f2 <<<"$many_output")
many_corners=$(cut -f3 <<<"$many_output" | wc -w)
want_points=$(sed -n 's/^Points = //p' "$work/packaged.png.report")
want_corners=$(sed -n 's/^Convex Points = //p' "$work/packaged.png.report")
many_page=$(man -w velkamo 2>&1 || true)
if [ "$many_points" = "$want_points" ] && [ "$many_corners" = "$want_corners" ] &&
  [ "$many_page" = /usr/share/man/man1/velkamo.1.gz ]; then
  pass "/usr/bin/velkamo on the sample: $many_points points, $many_corners corners; man -w velkamo gives $many_page"
else
  fail "/usr/bin/velkamo" "printed: $many_output" "want $want_points points and $want_corners corners" \
    "man -w velkamo: $many_page"
fi

# Removed, they leave nothing of theirs: each of their paths is gone unless
# it was there before (the shared folders), and so is any byte-compiled file
# Python wrote into the module's folder.
installed=no
remove_output=$(remove_packages 2>&1) || fail "dpkg --purge of the four" "$(tail -n 5 <<<"$remove_output")"
left=()
while read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then
    grep -qxF -- "$path" "$work/paths-before" || left+=("$path")
  fi
done <"$work/paths"
for package in $wanted_packages; do
  dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null | grep -q '^.[^n]' && left+=("the package $package")
done
if [ ${#left[@]} -eq 0 ]; then
  pass "dpkg --purge of the four leaves none of their $(wc -l <"$work/paths") paths but the $(wc -l <"$work/paths-before") folders that were there before"
else
  fail "left after dpkg --purge" "${left[@]}"
fi

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
