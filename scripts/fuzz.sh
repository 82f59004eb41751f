#!/usr/bin/env bash
# Builds the libFuzzer targets (clang++, AddressSanitizer and
# UndefinedBehaviorSanitizer, warnings as errors) and runs each of them for
# an equal share of SECONDS (default 60):
#   scripts/fuzz.sh [SECONDS]
# Each target starts from the corpus kept in the repository
# (tests/fuzz/corpus/TARGET, what earlier long runs found, minimised) and
# from seeds generated into build/fuzz/seeds; what the fuzzer finds worth
# keeping grows in build/fuzz/corpus, so later runs start from there too.
# A finding fails the script and is kept in build/fuzz/findings; rerun it
# with the target and the file: build/fuzz/tests/fuzz/fuzz_whole_run FILE.
# FUZZ_SEED=N fixes libFuzzer's seed (scripts/test.sh uses 1); without it
# every run explores differently. FUZZ_JOBS=N runs each target in N
# processes at once (libFuzzer's -fork), for N times the processor time.
# JOBS=N compiles N files at a time (default: one a core).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
targets=(whole_run png_decode jpeg_decode bmp_palette png_palette run_deflate find_hull draw_line scan_extremes specks shell_formats)
share=$(( seconds / ${#targets[@]} ))
[ "$share" -ge 1 ] || share=1

scripts/setup.sh test
build=build/fuzz
CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DVELKAMO_WERROR=ON -DVELKAMO_SANITIZE=ON -DVELKAMO_FUZZ=ON >/dev/null
cmake --build "$build" --parallel "${JOBS:-$(nproc)}" \
  --target fuzz_corpus "${targets[@]/#/fuzz_}" >/dev/null
rm -rf "$build/seeds"
"$build/tests/fuzz/fuzz_corpus" "$build/seeds"
mkdir -p "$build/findings"

echo "== fuzz, ${share} s per target"
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target"
  # A target that has no kept corpus yet starts from its seeds alone.
  kept=()
  [ -d "tests/fuzz/corpus/$target" ] && kept=("tests/fuzz/corpus/$target")
  log="$build/fuzz_$target.log"
  # The codec library reserves a PNG's IDAT buffer by the length a chunk
  # declares before it reads the chunk, so a small file can ask for 2 GiB
  # that is never touched (it then fails with "outofdata"). Memory in use
  # stays capped by libFuzzer's resident-size limit (2 GiB); single
  # reservations may go to 4 GiB.
  if ! "$build/tests/fuzz/fuzz_$target" -max_total_time="$share" -timeout=10 -print_final_stats=1 \
      -malloc_limit_mb=4096 \
      ${FUZZ_SEED:+-seed="$FUZZ_SEED"} ${FUZZ_JOBS:+-fork="$FUZZ_JOBS"} \
      -artifact_prefix="$build/findings/$target-" "$build/corpus/$target" \
      "${kept[@]}" "$build/seeds/$target" \
      >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz_$target: FINDING (log: $log, input in $build/findings)"
    exit 1
  fi
  # libFuzzer's last status line: executions, coverage (cov), features (ft),
  # corpus size, speed.
  echo "fuzz_$target: $(grep -a -E '^#[0-9]+' "$log" | tail -n 1 | tr -s ' \t' ' ')"
done
