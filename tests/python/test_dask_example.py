"""examples/dask-corners on a LocalCluster of worker processes (loopback
only): its CSV against velkamo.draw_hull run here, image by image."""

import csv
import os
import subprocess
import sys

import numpy as np

import velkamo
from images import random_image, write_png


def test_dask_example_gathers_every_images_corners(tmp_path):
    images = tmp_path / "images"
    images.mkdir()
    rng = np.random.default_rng(6)
    for index in range(8):
        write_png(images / f"page-{index}.png", random_image(rng, 40 + index, 50, 1 + index % 4, 0.02))
    (images / "notes.txt").write_text("not an image\n")

    script = os.path.join(os.environ["VELKAMO_SOURCE_DIR"], "examples", "dask-corners", "corners_csv.py")
    done = subprocess.run([sys.executable, script, "--local-workers", "3", str(images), str(tmp_path / "outlines"),
                           str(tmp_path / "corners.csv")], capture_output=True, timeout=180)
    # The text file is named with the tool's message, and only it.
    assert done.returncode == 1, done.stderr
    assert done.stderr.decode().strip().splitlines()[-1] == \
        "notes.txt: stbi error on loading the image:unknown image type"

    with open(tmp_path / "corners.csv", newline="") as file:
        rows = list(csv.DictReader(file))
    for index in range(8):
        name = f"page-{index}.png"
        run = velkamo.draw_hull(images / name, tmp_path / "here.png")
        mine = [row for row in rows if row["file"] == name]
        assert [(int(r["x"]), int(r["y"])) for r in mine] == [tuple(c) for c in run.corners.tolist()], name
        assert [int(r["corner"]) for r in mine] == list(range(len(mine)))
        assert all(int(r["points"]) == run.points for r in mine)
        assert (tmp_path / "outlines" / name).read_bytes() == (tmp_path / "here.png").read_bytes()
    assert {row["file"] for row in rows} == {f"page-{index}.png" for index in range(8)}
