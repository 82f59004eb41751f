"""The package as it is installed and checked: `cmake --install` puts the
package and its dist-info into a prefix, where importlib.metadata finds the
version; the extension exports its init function alone; mypy --strict
passes on the package and catches calls with the wrong array types."""

import glob
import importlib.metadata
import os
import shutil
import subprocess
import sys

import pytest

import velkamo


def test_cmake_install_gives_the_version_to_importlib_metadata(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run([os.environ["CMAKE_COMMAND"], "--install", os.environ["VELKAMO_BINARY_DIR"], "--prefix",
                    str(prefix), "--component", "python"], check=True, capture_output=True, timeout=120)
    (site,) = glob.glob(str(prefix / "lib" / "python*" / "*-packages"))
    code = ("import importlib.metadata as m, velkamo; d = m.distribution('velkamo'); "
            "print(m.version('velkamo'), velkamo.__version__, d.requires, velkamo.__file__)")
    environment = {**os.environ, "PYTHONPATH": site}
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60, env=environment,
                          cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    version, module_version, requires, where = done.stdout.split(" ", 3)
    assert version == module_version == velkamo.__version__
    assert requires == "['numpy']"
    assert where.strip().startswith(site)
    # The record lists what was installed, and all of it.
    record = (glob.glob(f"{site}/velkamo-*.dist-info/RECORD"))[0]
    listed = {line.split(",")[0] for line in open(record).read().splitlines()}
    installed = {os.path.relpath(os.path.join(folder, name), site)
                 for folder, _, names in os.walk(site) for name in names}
    assert listed == installed


def test_the_build_trees_package_has_no_version_record_of_its_own():
    # Here the package is found through PYTHONPATH without a dist-info:
    # the version asked of importlib.metadata comes from an installation only.
    with pytest.raises(importlib.metadata.PackageNotFoundError):
        importlib.metadata.version("velkamo")


def test_the_extension_exports_only_its_init_function():
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("no nm")
    done = subprocess.run([nm, "-D", "--defined-only", os.environ["VELKAMO_MODULE"]], capture_output=True,
                          text=True, check=True)
    assert [line.split()[-1] for line in done.stdout.splitlines()] == ["PyInit__velkamo"]


def mypy(tmp_path, *arguments):
    environment = {**os.environ, "MYPYPATH": os.path.join(os.environ["VELKAMO_BINARY_DIR"], "python")}
    return subprocess.run([sys.executable, "-m", "mypy", "--strict", "--cache-dir", str(tmp_path / "cache"),
                           *arguments], capture_output=True, text=True, timeout=300, env=environment, cwd=tmp_path)


def test_mypy_strict_passes_on_the_package(tmp_path):
    done = mypy(tmp_path, "-p", "velkamo")
    assert done.returncode == 0, done.stdout + done.stderr


def test_mypy_strict_catches_wrong_inputs(tmp_path):
    (tmp_path / "calls.py").write_text(
        "import numpy as np\n"
        "import velkamo\n"
        "ok: int = velkamo.hull(np.zeros((2, 2), np.uint8), white=250).points\n"
        "mask = velkamo.hull(np.zeros((2, 2), np.bool_)).corners\n"
        "velkamo.hull(np.zeros((2, 2)))\n"
        "velkamo.draw_outline(np.ones((2, 2)))\n"
        "velkamo.hull(np.zeros((2, 2), np.uint8), 250)\n"
        "wrong: int = velkamo.hull_of_file('a.png').corners\n")
    done = mypy(tmp_path, "calls.py")
    errors = sorted(int(line.split(":")[1]) for line in done.stdout.splitlines() if ": error:" in line)
    assert errors == [5, 6, 7, 8], done.stdout
