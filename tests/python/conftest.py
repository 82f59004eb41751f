"""Shared fixtures. ctest runs these tests with PYTHONPATH set to the build
tree's python/ folder (where the velkamo package is laid out) and VELKAMO_EXE
naming the built command-line tool; see CMakeLists.txt here."""

import os
import re
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))


@pytest.fixture(scope="session")
def tool() -> str:
    path = os.environ.get("VELKAMO_EXE")
    if not path:
        pytest.fail("VELKAMO_EXE must name the built Velkamo program (ctest sets it)")
    return path


def run_tool(command: list, **kwargs) -> subprocess.CompletedProcess:
    """Runs a program and captures both streams as bytes."""
    return subprocess.run(command, capture_output=True, timeout=120, **kwargs)


def report_counts(stdout: bytes) -> tuple[int, int]:
    """The Points and Convex Points of a complete run's report."""
    text = stdout.decode()
    return (int(re.search(r"^Points = (\d+)$", text, re.M).group(1)),
            int(re.search(r"^Convex Points = (\d+)$", text, re.M).group(1)))


def without_numbers(stdout: bytes) -> list[str]:
    """The report's lines with the tick counts taken out, to compare runs."""
    return [re.sub(r" = [0-9.e+]+$", " = N", line) for line in stdout.decode().splitlines()]
