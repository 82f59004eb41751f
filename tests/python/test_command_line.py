"""python3 -m velkamo against the command-line tool: the same lines, the same
exit status and the same output file for the same arguments."""

import os
import sys

import numpy as np
import pytest

from conftest import run_tool, without_numbers
from images import write_png

# Arguments, with IN an image, OUT a path to write and BAD a missing file.
CASES = [
    ("no arguments", []),
    ("two arguments", ["IN", "OUT"]),
    ("four arguments", ["IN", "-o", "OUT", "x"]),
    ("no -o", ["IN", "OUT", "x"]),
    ("-o last", ["IN", "OUT", "-o"]),
    ("-O is not -o", ["IN", "-O", "OUT"]),
    ("a run", ["IN", "-o", "OUT"]),
    ("-o first", ["-o", "OUT", "IN"]),
    ("missing input", ["BAD", "-o", "OUT"]),
    ("output that cannot be written", ["IN", "-o", "DIR"]),
]


@pytest.mark.parametrize("arguments", [c[1] for c in CASES], ids=[c[0] for c in CASES])
def test_the_module_is_the_tool(arguments, tool, tmp_path):
    image = np.full((6, 8, 3), 255, np.uint8)
    image[1:5, 2:7] = 40
    write_png(tmp_path / "in.png", image)
    names = {"IN": str(tmp_path / "in.png"), "BAD": str(tmp_path / "bad.png"), "DIR": str(tmp_path)}

    def run(command, out):
        paths = dict(names, OUT=str(tmp_path / out))
        return run_tool(command + [paths.get(a, a) for a in arguments])

    module = run([sys.executable, "-m", "velkamo"], "module.png")
    program = run([tool], "tool.png")
    assert module.returncode == program.returncode
    assert module.returncode in (0, 255)
    assert without_numbers(module.stdout) == without_numbers(program.stdout)
    assert module.stderr == program.stderr == b""
    if module.returncode == 0:
        assert (tmp_path / "module.png").read_bytes() == (tmp_path / "tool.png").read_bytes()


def test_arguments_reach_the_tool_as_bytes(tmp_path, tool):
    # A file name that is not valid UTF-8 works as it does for the tool.
    folder = os.fsencode(tmp_path)
    write_png(folder + b"/in-\xff.png", np.zeros((2, 2), np.uint8))
    module = run_tool([sys.executable, "-m", "velkamo", folder + b"/in-\xff.png", b"-o", folder + b"/out-\xfe.png"])
    assert module.returncode == 0, module.stdout
    assert os.path.exists(folder + b"/out-\xfe.png")



@pytest.mark.parametrize("redirection", [">/dev/full", ">&-"], ids=["a full device", "closed"])
def test_a_report_that_cannot_be_written_fails_as_the_tools(redirection, tmp_path, tool):
    write_png(tmp_path / "in.png", np.zeros((3, 4), np.uint8))
    arguments = [str(tmp_path / "in.png"), "-o", str(tmp_path / "out.png")]

    def run(command):
        return run_tool(["sh", "-c", '"$@" ' + redirection, "sh"] + command + arguments)

    module = run([sys.executable, "-m", "velkamo"])
    program = run([tool])
    assert (module.returncode, module.stderr) == (program.returncode, program.stderr) == (255, b"")
