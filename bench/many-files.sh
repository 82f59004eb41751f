#!/usr/bin/env bash
# velkamo on many files in one process against the tool run once a file by
# xargs, side by side: FILES PNG drawings of about 3 megapixels (20
# different images made by MakeInputs, each under FILES/20 names as hard
# links, so that the inputs take little disk), JOBS at a time.
#   bench/many-files.sh [--files 1000] [--jobs 15] [--runs 5]
# Two pairs, each run alternately RUNS times after one run that is not
# counted:
#   corners: velkamo -q -j JOBS FILES... > list    against
#            xargs -0 -P JOBS -I{} Velkamo {} -o /dev/null (the tool must
#            draw and save; /dev/null is written in place)
#   drawn:   velkamo -q -j JOBS --draw DIR FILES... against
#            xargs -0 -P JOBS -I{} Velkamo {} -o DIR/{}.hull.png
# Prints each command's median wall seconds, the median of the per-pair
# ratios (xargs over velkamo: above 1 is velkamo faster) and each one's
# median peak resident memory (GNU time's %M: for xargs that of its largest
# single process, for velkamo the one process). Builds in build/bench;
# inputs and outputs in build/bench/results/many-files.
set -euo pipefail
cd "$(dirname "$0")/.."

files=1000
jobs=15
runs=5
while [ $# -gt 0 ]; do
  case "$1" in
    --files) files=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: bench/many-files.sh [--files N] [--jobs J] [--runs R]" >&2; exit 2 ;;
  esac
done

scripts/setup.sh bench
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DVELKAMO_BUILD_TESTS=OFF -DVELKAMO_BUILD_BENCH=ON >/dev/null
cmake --build build/bench --parallel "${BUILD_JOBS:-4}" --target MakeInputs Velkamo velkamo_command >/dev/null
[ -x /usr/bin/time ] || { echo "needs GNU time: apt-get install time" >&2; exit 1; }

root=$(pwd)
velkamo=$root/build/bench/shell/velkamo
tool=$root/build/bench/console/Velkamo
work=$root/build/bench/results/many-files
mkdir -p "$work/images"
for i in $(seq 1 20); do
  image="$work/images/drawing-$i.png"
  [ -f "$image" ] || build/bench/bench/MakeInputs drawing $((2000 + i)) 1500 3 "$image"
done
rm -rf "$work/in"
mkdir -p "$work/in"
for n in $(seq 1 "$files"); do
  ln "$work/images/drawing-$(( (n - 1) % 20 + 1 )).png" "$work/in/$(printf 'scan-%05d.png' "$n")"
done
cd "$work/in"

# run NAME COMMAND...: one timed run, "SECONDS KILOBYTES" appended to NAME.
run() {
  local name=$1
  shift
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >/dev/null
  cat "$work/time.txt" >> "$work/$name.times"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

corners_velkamo() { run corners-velkamo "$velkamo" -q -j "$jobs" ./*.png; }
corners_xargs() { run corners-xargs sh -c 'printf "%s\0" ./*.png | xargs -0 -P "$1" -I{} "$2" {} -o /dev/null' _ "$jobs" "$tool"; }
drawn_velkamo() { rm -rf "$work/drawn"; run drawn-velkamo "$velkamo" -q -j "$jobs" --draw "$work/drawn" ./*.png; }
drawn_xargs() {
  rm -rf "$work/drawn" && mkdir -p "$work/drawn"
  run drawn-xargs sh -c 'printf "%s\0" *.png | xargs -0 -P "$1" -I{} "$2" {} -o "$3/{}.hull.png"' _ "$jobs" "$tool" "$work/drawn"
}

echo "$files files of 2001-2020 x 1500 RGB PNG drawings, $jobs at a time, $runs runs each"
for pair in corners drawn; do
  rm -f "$work/$pair"-*.times
  "${pair}_velkamo"; "${pair}_xargs"   # not counted
  rm -f "$work/$pair"-*.times
  for _ in $(seq 1 "$runs"); do
    "${pair}_velkamo"
    "${pair}_xargs"
  done
  ratio=$(paste "$work/$pair-xargs.times" "$work/$pair-velkamo.times" | awk '{ print $1 / $3 }' | median)
  printf '%-8s velkamo %6.2f s %7d KB   xargs %6.2f s %7d KB   xargs/velkamo %.2f\n' "$pair" \
    "$(cut -d' ' -f1 "$work/$pair-velkamo.times" | median)" "$(cut -d' ' -f2 "$work/$pair-velkamo.times" | median)" \
    "$(cut -d' ' -f1 "$work/$pair-xargs.times" | median)" "$(cut -d' ' -f2 "$work/$pair-xargs.times" | median)" "$ratio"
done
