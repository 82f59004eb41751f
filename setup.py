"""The build of `pip install .` and of the wheel (see pyproject.toml).

The extension velkamo._velkamo and the package's Python files come from the
project's own CMake build: build_ext configures a build tree with the module
for the interpreter running it, builds the `_velkamo` target, installs the
install component "python" into a scratch folder and copies the package
from there into the wheel's tree. The CMake lists (python/CMakeLists.txt)
are thus the one list of what the module is made of; the version is
project(VERSION) of the top CMakeLists.txt.

CMAKE_BUILD_PARALLEL_LEVEL=N compiles N files at a time (default: one a
core). Needs cmake, a C++17 compiler, pybind11 and the Python headers
(scripts/setup.sh python).
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.sdist import sdist

SOURCE_DIR = os.path.dirname(os.path.abspath(__file__))


def project_version():
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt"), encoding="utf-8") as top:
        found = re.search(r"^project\(\s*Velkamo\s+VERSION\s+([0-9.]+)", top.read(), re.M)
    if found is None:
        sys.exit("setup.py: no project(Velkamo VERSION ...) in CMakeLists.txt")
    return found.group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        cmake = shutil.which("cmake")
        if cmake is None:
            sys.exit("setup.py: cmake not found (Debian: scripts/setup.sh python installs what the build needs)")
        build_dir = os.path.join(os.path.abspath(self.build_temp), "cmake")
        subprocess.run([cmake, "-S", SOURCE_DIR, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                        "-DVELKAMO_BUILD_TESTS=OFF", "-DVELKAMO_MANPAGE=OFF", "-DVELKAMO_PYTHON=ON",
                        f"-DPython_EXECUTABLE={sys.executable}", "-DVELKAMO_PYTHON_INSTALL_DIR=site"], check=True)
        build = [cmake, "--build", build_dir, "--target", "_velkamo"]
        if "CMAKE_BUILD_PARALLEL_LEVEL" not in os.environ:
            build += ["--parallel", str(os.cpu_count() or 1)]
        subprocess.run(build, check=True)

        # The package as the install rules lay it out, without the dist-info
        # they write beside it: the wheel gets its own from setuptools.
        target = self.get_ext_fullpath(ext.name)
        package_dir = os.path.dirname(target)
        with tempfile.TemporaryDirectory() as scratch:
            subprocess.run([cmake, "--install", build_dir, "--component", "python", "--prefix", scratch], check=True)
            shutil.copytree(os.path.join(scratch, "site", "velkamo"), package_dir, dirs_exist_ok=True)
        if not os.path.isfile(target):
            sys.exit(f"setup.py: the CMake build installed no {os.path.basename(target)}")


class NoSdist(sdist):
    # An sdist of setuptools' choosing would lack the CMake build's files,
    # and the wheel built from it would fail; the wheel is built from the tree.
    def run(self):
        sys.exit("setup.py: no sdist: build the wheel from the source tree, python3 -m build --wheel --no-isolation")


setup(
    version=project_version(),
    packages=[],  # the package comes with the extension (build_ext)
    ext_modules=[Extension("velkamo._velkamo", sources=[])],
    cmdclass={"build_ext": CMakeBuild, "sdist": NoSdist},
    zip_safe=False,
)
