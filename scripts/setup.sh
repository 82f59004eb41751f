#!/usr/bin/env bash
# Makes sure the Debian packages that a task needs are installed.
#   scripts/setup.sh build   what building the tool needs
#   scripts/setup.sh test    that, plus what the test suite needs (the
#                            Windows suite included)
#   scripts/setup.sh windows what cross-building Velkamo.exe needs
#   scripts/setup.sh package what building and checking the Debian packages
#                            and the wheel needs (scripts/package.sh)
#   scripts/setup.sh python  what building the tool and its Python module needs,
#                            with CMake or with pip
#   scripts/setup.sh web-build what building the WebAssembly module and page needs
#   scripts/setup.sh web     that, plus what their tests need
#   scripts/setup.sh bench   what building the tool needs, plus the benchmark's
#                            yardsticks and encoders
#   scripts/setup.sh docs    what remaking the pictures of docs/scans.md needs
# Run as root, it installs what is missing with apt-get; run as another
# user, it names the missing packages in one line and fails.
set -euo pipefail

# The command velkamo parses its arguments with CLI11 and writes JSON with
# nlohmann's library, both header-only (the Windows build takes the same
# headers).
build_packages=(cmake make g++ pkg-config libstb-dev libdeflate-dev scdoc libcli11-dev nlohmann-json3-dev)
# The Python module (pybind11, for Debian's interpreter) and what its tests
# and the Dask example import.
python_packages=(python3 python3-dev pybind11-dev python3-pybind11 python3-numpy)
# pip install . and the wheel (pyproject.toml): setuptools and wheel as the
# build backend, a virtual environment (python3-venv) to install into, and
# python3-build to build the wheel with.
pip_packages=(python3-setuptools python3-wheel python3-venv python3-build)
# The Debian packages are built with debhelper and its Python helper
# (dh-python), their dependencies computed by dpkg-shlibdeps (dpkg-dev) and
# dh_python3; the package check runs lintian, man (man-db) and pip
# (python3-pip), and builds the wheel and the README's examples.
package_packages=("${build_packages[@]}" "${python_packages[@]}" "${pip_packages[@]}" dpkg-dev debhelper dh-python
  lintian man-db python3-pip)
# mypy checks the package's types; PIL (python3-pil, below), scipy and
# shapely are what the tests compare images and corner order with, and
# matplotlib and OpenCV (python3-opencv, below) what the docs' examples use.
python_test_packages=("${python_packages[@]}" python3-pytest python3-distributed mypy python3-scipy python3-shapely
  python3-matplotlib)
windows_packages=(cmake make libstb-dev libcli11-dev nlohmann-json3-dev g++-mingw-w64-x86-64-posix libz-mingw-w64-dev)
# The WebAssembly module and its page (scripts/build-web.sh) are built with
# emscripten and tested (scripts/test-web.sh) with Node, which emscripten
# depends on, and in headless Chromium through its WebDriver with selenium
# and pytest; the tests read PNG files with PIL and write their JPEG and GIF
# files with ImageMagick.
web_build_packages=(cmake make libstb-dev emscripten)
web_packages=("${web_build_packages[@]}" chromium chromium-driver python3-selenium python3-pytest python3-pil imagemagick)
# libjpeg-turbo-progs's cjpeg and jpegtran write part of the JPEG corpus
# (tests/jpeg/jpeg_corpus.py) that the project's decoder is checked on.
# Without its preloader, Wine's loader can find the address it needs for
# Windows' shared user data already taken by a library that the system's
# address randomisation put there, and a program then fails to start (about
# once in 4000 starts, silently with Wine's diagnostics off).
test_packages=("${package_packages[@]}" "${web_packages[@]}" "${python_test_packages[@]}" groff-base zlib1g-dev python3-pil python3-opencv imagemagick libjpeg-turbo-progs clang libclang-rt-dev libgtest-dev g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine64 wine64-preloader)
# bench/encoder_inputs.py writes the decode benchmark's files with these
# encoders, libdeflate's through its shared library (libdeflate0).
# The JPEG decode table (bench/JpegDecode, bench/jpeg_bench.py) times
# libjpeg-turbo's library (libjpeg62-turbo-dev) and djpeg, and makes its
# progressive files with jpegtran (libjpeg-turbo-progs).
bench_packages=("${build_packages[@]}" "${python_packages[@]}" libopencv-dev libbenchmark-dev zlib1g-dev gnuplot-nox python3-opencv python3-skimage
  python3-pil imagemagick pngcrush zopfli advancecomp libdeflate0 time libjpeg62-turbo-dev libjpeg-turbo-progs)

# scripts/make-scan.py sets its page's text in DejaVu Serif, and it
# draws with PIL.
docs_packages=("${build_packages[@]}" "${python_packages[@]}" python3-pil fonts-dejavu-core)

case "${1:-build}" in
  build) wanted=("${build_packages[@]}") ;;
  test) wanted=("${test_packages[@]}") ;;
  windows) wanted=("${windows_packages[@]}") ;;
  package) wanted=("${package_packages[@]}") ;;
  python) wanted=("${build_packages[@]}" "${python_packages[@]}" "${pip_packages[@]}") ;;
  web-build) wanted=("${web_build_packages[@]}") ;;
  web) wanted=("${web_packages[@]}") ;;
  bench) wanted=("${bench_packages[@]}") ;;
  docs) wanted=("${docs_packages[@]}") ;;
  *) echo "usage: scripts/setup.sh build|test|windows|package|python|web-build|web|bench|docs" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages, install them as root: apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "Installing ${missing[*]} ..."
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
