"""The docstrings' examples run and show what they say, help() shows the
documented signatures, and the Python examples of the README and
docs/python.md pass mypy --strict and print what the docs show."""

import doctest
import os
import pydoc
import re
import subprocess
import sys

import velkamo


def test_docstring_examples_run():
    results = doctest.testmod(velkamo, extraglobs={"velkamo": velkamo}, optionflags=doctest.NORMALIZE_WHITESPACE)
    assert results.attempted >= 12
    assert results.failed == 0


def test_help_shows_signatures_and_sections():
    options = "*, white: 'int' = 255, min_alpha: 'int' = 0, min_speck: 'int' = 0"
    for function, signature in (
            (velkamo.hull, f"hull(image: 'Image', {options}) -> 'HullResult'"),
            (velkamo.draw_outline,
             f"draw_outline(image: 'npt.NDArray[np.uint8]', {options}, color: 'Optional[Color]' = None) -> 'HullResult'"),
            (velkamo.hull_of_file, f"hull_of_file(path: 'PathLike', {options}) -> 'HullResult'"),
            (velkamo.draw_hull, f"draw_hull(input: 'PathLike', output: 'PathLike', {options}) -> 'RunResult'"),
            (velkamo.measures, "measures(corners: 'Union[npt.ArrayLike, HullResult, RunResult]') -> 'Measures'")):
        text = pydoc.render_doc(function, renderer=pydoc.plaintext)
        assert signature in text
        for section in ("Parameters", "Returns", "Raises", "Examples"):
            assert section in text, (function.__name__, section)


def python_examples():
    """(file, index, code, output) of each ```python block of the README and
    docs/python.md; output is the text of the first plain ``` block after
    it (before the next python block), or None."""
    examples = []
    for name in ("README.md", os.path.join("docs", "python.md")):
        path = os.path.join(os.environ["VELKAMO_SOURCE_DIR"], name)
        if not os.path.exists(path):
            continue
        blocks = re.findall(r"^```(\w*)\n(.*?)^```$", open(path).read(), re.M | re.S)
        for at, (language, text) in enumerate(blocks):
            if language != "python":
                continue
            output = None
            for later_language, later_text in blocks[at + 1:]:
                if later_language == "python":
                    break
                if later_language == "":
                    output = later_text
                    break
            examples.append((name, len(examples), text, output))
    return examples


# Packages the examples use beside velkamo and numpy, which ship no types.
MYPY_CONFIG = """[mypy]
[mypy-cv2.*,matplotlib.*,shapely.*,PIL.*,scipy.*]
ignore_missing_imports = True
"""


def test_the_python_examples_pass_mypy_strict(tmp_path):
    examples = python_examples()
    assert examples
    for name, index, code, _ in examples:
        (tmp_path / f"example_{index}.py").write_text(code)
    (tmp_path / "mypy.ini").write_text(MYPY_CONFIG)
    environment = {**os.environ, "MYPYPATH": os.environ["PYTHONPATH"]}
    done = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--config-file", "mypy.ini", "--cache-dir",
                           str(tmp_path / "cache"), *[f"example_{e[1]}.py" for e in examples]],
                          capture_output=True, text=True, timeout=300, env=environment, cwd=tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr


def test_the_python_examples_print_what_the_docs_show(tmp_path):
    # Each runs as a script given the sample drawing and an output path, as
    # the docs' commands run it, in a folder of its own.
    sample = os.path.join(os.environ["VELKAMO_SOURCE_DIR"], "examples", "sample.png")
    for name, index, code, output in python_examples():
        if output is None:
            continue
        script = tmp_path / f"example_{index}.py"
        script.write_text(code)
        done = subprocess.run([sys.executable, str(script), sample, str(tmp_path / "sample-hull.png")],
                              capture_output=True, text=True, timeout=120, cwd=tmp_path,
                              env={**os.environ, "MPLBACKEND": "Agg"})
        assert done.returncode == 0, (name, index, done.stderr)
        assert done.stdout == output, (name, index)
