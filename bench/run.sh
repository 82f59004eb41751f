#!/usr/bin/env bash
# The benchmark in one command: installs what it needs (OpenCV, Google
# Benchmark, gnuplot), builds Velkamo and the benchmark programs in
# build/bench, makes the inputs, and times Velkamo against the OpenCV
# reference side by side. Results go to build/bench/results/.
#   bench/run.sh [--runs N] [--sizes 3,12,48] [--inner] [--python] [--decode] [--jpeg] [--specks] [--docs]
#     --inner  also runs the Google Benchmark programs for the inner loops
#     --decode also writes the 6-megapixel picture and drawing with other
#              PNG encoders (bench/encoder_inputs.py) and times the fast
#              path's inflater against libdeflate's and its unfilter on each
#              (bench/PngDecode), and an interlaced 12-megapixel drawing and
#              picture against the same images not interlaced
#     --jpeg   also times the project's JPEG decoder against stb_image and
#              libjpeg-turbo (bench/JpegDecode), the hull of a 12 MP JPEG
#              against djpeg, and the peak memory of a 48 MP JPEG's hull
#              (bench/jpeg_bench.py)
#     --python also times velkamo.hull against OpenCV and scikit-image on
#              arrays in memory (bench/python_hull.py)
#     --specks also times velkamo --min-speck 20 against the run without on
#              a 12 MP scan and 48 MP scan and drawing (their peak memory
#              too), and velkamo.hull(min_speck=20) against OpenCV's
#              connected components on the 12 MP scan (bench/speck_bench.py)
#     --docs   copies the chart to docs/performance.png
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5
sizes=3,12,48
inner=no
python=no
decode=no
jpeg=no
specks=no
docs=no
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    --inner) inner=yes; shift ;;
    --python) python=yes; shift ;;
    --decode) decode=yes; shift ;;
    --jpeg) jpeg=yes; shift ;;
    --specks) specks=yes; shift ;;
    --docs) docs=yes; shift ;;
    *) echo "usage: bench/run.sh [--runs N] [--sizes 3,12,48] [--inner] [--python] [--decode] [--jpeg] [--specks] [--docs]" >&2; exit 2 ;;
  esac
done

scripts/setup.sh bench
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DVELKAMO_BUILD_TESTS=OFF -DVELKAMO_BUILD_BENCH=ON \
  -DVELKAMO_PYTHON="$( [ "$python" = yes ] || [ "$specks" = yes ] && echo ON || echo AUTO )" >/dev/null
cmake --build build/bench --parallel "$(nproc)" >/dev/null

mkdir -p build/bench/results
/usr/bin/python3 bench/compare.py --tools build/bench --out build/bench/results --runs "$runs" --sizes "$sizes"
# Eight files on eight threads against one thread, each round alternating.
mkdir -p build/bench/results/threads
for i in 1 2 3 4 5 6 7 8; do build/bench/bench/MakeInputs drawing $((4000 + i)) 3000 3 build/bench/results/threads/in-$i.png; done
build/bench/bench/ThreadScaling build/bench/results/threads/in-*.png | tee build/bench/results/ThreadScaling.txt
if [ "$inner" = yes ]; then
  (cd build/bench/results && ../bench/InnerLoops --benchmark_repetitions=3 --benchmark_report_aggregates_only=true | tee InnerLoops.txt)
fi
if [ "$python" = yes ]; then
  /usr/bin/python3 bench/python_hull.py --tools build/bench --out build/bench/results --runs "$runs"
fi
if [ "$decode" = yes ]; then
  /usr/bin/python3 bench/encoder_inputs.py --tools build/bench --out build/bench/results/encoders
  build/bench/bench/PngDecode --rounds "$(( runs > 7 ? runs : 7 ))" build/bench/results/encoders/*.png |
    sed 's|build/bench/results/encoders/||' | tee build/bench/results/decode.txt
  # The 12-megapixel drawing and picture written by ImageMagick interlaced
  # and not, the one timed against the other.
  interlaced=build/bench/results/interlaced
  mkdir -p "$interlaced"
  for kind in drawing full; do
    [ -f "$interlaced/$kind.png" ] || build/bench/bench/MakeInputs "$kind" 4000 3000 3 "$interlaced/$kind.png"
    [ -f "$interlaced/$kind-plain.png" ] || /usr/bin/convert "$interlaced/$kind.png" -interlace None "PNG24:$interlaced/$kind-plain.png"
    [ -f "$interlaced/$kind-interlaced.png" ] ||
      /usr/bin/convert "$interlaced/$kind.png" -interlace PNG "PNG24:$interlaced/$kind-interlaced.png"
    build/bench/bench/PngDecode --rounds "$(( runs > 11 ? runs : 11 ))" --interlaced \
      "$interlaced/$kind-plain.png" "$interlaced/$kind-interlaced.png"
  done | sed "s|$interlaced/||g" | tee build/bench/results/interlaced.txt
fi
if [ "$specks" = yes ]; then
  /usr/bin/python3 bench/speck_bench.py --tools build/bench --out build/bench/results --runs "$(( runs > 7 ? runs : 7 ))"
fi
if [ "$jpeg" = yes ]; then
  /usr/bin/python3 bench/jpeg_bench.py --tools build/bench --out build/bench/results --runs "$(( runs > 7 ? runs : 7 ))"
fi
if [ "$docs" = yes ]; then
  cp build/bench/results/performance.png docs/performance.png
fi
