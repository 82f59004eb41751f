#!/usr/bin/env bash
# Builds the tool and its tests three ways and runs the whole suite in each:
# g++, clang++, and clang++ with AddressSanitizer and UndefinedBehaviorSanitizer.
# Every build treats compiler warnings as errors. Then it runs the fuzz
# targets for 60 seconds in all, with a fixed seed so that a run repeats.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh test
jobs=$(nproc)

run_suite() {
  local name=$1 compiler=$2
  shift 2
  echo "== $name"
  CXX=$compiler cmake -S . -B "build/$name" -DVELKAMO_WERROR=ON "$@" >/dev/null
  cmake --build "build/$name" --parallel "$jobs" >/dev/null
  ctest --test-dir "build/$name" --parallel "$jobs" --output-on-failure
}

run_suite gcc g++ -DCMAKE_BUILD_TYPE=Release
run_suite clang clang++ -DCMAKE_BUILD_TYPE=Release
run_suite sanitize clang++ -DCMAKE_BUILD_TYPE=Debug -DVELKAMO_SANITIZE=ON
FUZZ_SEED=1 scripts/fuzz.sh 60
