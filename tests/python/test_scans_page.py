"""docs/scans.md and its examples: the page's deskew code is
examples/scans/deskew.py as it is, both examples pass mypy --strict, and on
the scanned page they print, and the measures come out, as the page says;
the deskewed page is level (its own rectangle's angle near 0) and holds the
text whole."""

import json
import os
import re
import subprocess
import sys

import numpy as np
from PIL import Image

import velkamo

SOURCE = os.environ["VELKAMO_SOURCE_DIR"]
SCANS = os.path.join(SOURCE, "examples", "scans")
SCAN = os.path.join(SCANS, "scan.png")
PAGE = open(os.path.join(SOURCE, "docs", "scans.md")).read()


def blocks(language):
    return [text for lang, text in re.findall(r"^```(\w*)\n(.*?)^```$", PAGE, re.M | re.S) if lang == language]


def without_docstring(source):
    return re.sub(r'\A""".*?"""\n\n', "", source, flags=re.S)


def test_the_page_shows_the_deskew_example_as_it_is():
    script = open(os.path.join(SCANS, "deskew.py")).read()
    assert blocks("python") == [without_docstring(script)]


def test_the_examples_pass_mypy_strict(tmp_path):
    (tmp_path / "mypy.ini").write_text("[mypy]\n[mypy-PIL.*]\nignore_missing_imports = True\n")
    done = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--config-file", "mypy.ini", "--cache-dir",
                           str(tmp_path / "cache"), os.path.join(SCANS, "deskew.py"),
                           os.path.join(SCANS, "draw_measures.py")],
                          capture_output=True, text=True, timeout=300, cwd=tmp_path,
                          env={**os.environ, "MYPYPATH": os.environ["PYTHONPATH"]})
    assert done.returncode == 0, done.stdout + done.stderr


def test_deskew_prints_what_the_page_shows_and_turns_the_page_level(tmp_path):
    level = tmp_path / "level.png"
    done = subprocess.run([sys.executable, os.path.join(SCANS, "deskew.py"), SCAN, str(level)],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    shown = blocks("")
    assert done.stdout in shown
    with Image.open(level) as image:
        turned = velkamo.hull(image, white=240, min_speck=20)
        width, height = image.size
    # Level to within the turn's resampling, and cropped round the text:
    # its hull reaches near every edge of the crop but none is cut off.
    assert turned.rect is not None and abs(turned.rect.angle) < 0.2
    xmin, ymin, xmax, ymax = turned.box
    assert 0 <= xmin <= 3 and 0 <= ymin <= 3 and width - 4 <= xmax < width and height - 4 <= ymax < height


def test_the_measures_are_those_the_page_shows():
    result = velkamo.hull_of_file(SCAN, white=240, min_speck=20)
    shown = next(text for text in blocks("") if '"area"' in text)
    record = json.loads("{" + shown.replace("\n", " ") + "}")
    assert result.area == record["area"]
    assert result.perimeter == record["perimeter"]
    assert list(result.box) == record["box"]
    assert result.rect.width == record["rect"]["width"]
    assert result.rect.height == record["rect"]["height"]
    assert result.rect.angle == record["rect"]["angle"]
    assert np.array_equal(result.rect.corners, np.array(record["rect"]["corners"]))


def test_the_points_the_page_counts():
    everything = velkamo.hull_of_file(SCAN, white=240)
    content = velkamo.hull_of_file(SCAN, white=240, min_speck=20)
    assert f"{everything.points} points with every\npixel, {content.points} with `--min-speck 20`" in PAGE


def test_draw_measures_runs(tmp_path):
    out = tmp_path / "measures.png"
    done = subprocess.run([sys.executable, os.path.join(SCANS, "draw_measures.py"), SCAN, str(out)],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("area 486681, box (138, 159, 693, 1134), angle -2.50 degrees")
    with Image.open(out) as drawn, Image.open(SCAN) as scan:
        assert drawn.size == scan.size
