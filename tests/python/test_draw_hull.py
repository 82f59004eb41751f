"""draw_hull against the command-line tool on the same files, and hull on
the decoded pixels against draw_hull on the file."""

import numpy as np
import pytest

import velkamo
from conftest import report_counts, run_tool
from images import random_image, read_png, write_png


@pytest.fixture(scope="module")
def fixtures(tmp_path_factory):
    """Images of every component count, drawings and a full one, as PNG."""
    folder = tmp_path_factory.mktemp("images")
    rng = np.random.default_rng(10)
    cases = []
    for components in (1, 2, 3, 4):
        for name, size, density in (("sparse", (37, 53), 0.01), ("dense", (29, 31), 0.3), ("full", (8, 9), 1.0),
                                    ("white", (6, 7), 0.0), ("one pixel", (5, 5), 0.04)):
            image = random_image(rng, *size, components, density)
            if name == "one pixel":
                image[...] = 255
                image[2, 3, 0] = 0
            path = folder / f"{name.replace(' ', '-')}-{components}.png"
            write_png(path, image)
            cases.append((f"{name}, {components} components", path, image))
    return cases


def test_counts_and_output_file_are_the_tools(fixtures, tool, tmp_path):
    for name, path, _ in fixtures:
        ours = tmp_path / "ours.png"
        theirs = tmp_path / "theirs.png"
        run = velkamo.draw_hull(str(path), ours)
        done = run_tool([tool, str(path), "-o", str(theirs)])
        assert done.returncode == 0, (name, done.stdout)
        assert report_counts(done.stdout) == (run.points, len(run.corners)), name
        # The same library writes both, so the files are the same to the byte.
        assert ours.read_bytes() == theirs.read_bytes(), name
        assert run.load_ticks >= 0 and run.hull_ticks >= 0 and run.total_ticks >= run.load_ticks


def test_hull_of_the_decoded_pixels_is_the_files(fixtures, tmp_path):
    for name, path, image in fixtures:
        run = velkamo.draw_hull(path, tmp_path / "out.png")
        found = velkamo.hull(image)
        assert found.points == run.points, name
        assert found.corners.tolist() == run.corners.tolist(), name
        assert found.corners.dtype == np.int64 and found.corners.shape == (len(run.corners), 2)


def test_draw_outline_paints_the_tools_pixels(fixtures, tmp_path):
    for name, path, image in fixtures:
        velkamo.draw_hull(path, tmp_path / "out.png")
        painted = image.copy()
        velkamo.draw_outline(painted)
        assert np.array_equal(painted, read_png(tmp_path / "out.png")), name


def test_sample_image(tmp_path):
    """The README's example: the sample drawing's report counts."""
    import os
    sample = os.path.join(os.environ["VELKAMO_SOURCE_DIR"], "examples", "sample.png")
    run = velkamo.draw_hull(sample, tmp_path / "hull.png")
    assert (run.points, len(run.corners)) == (11856, 22)
    assert run.corners[-1].tolist() == [501, 506]
