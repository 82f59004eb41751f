"""min_speck against scipy's 8-connected labelling (ndimage.label with a
3 x 3 structure) and the tests' own exact hull: arrays of every component
count under white and min_alpha, masks, PIL images, files by both routes and
the drawing; dust, isolated pixels, diagonal chains, corners, late merges,
spirals and edges, every size from 0 to 50; and the option's range."""

import numpy as np
import pytest
from PIL import Image
from scipy import ndimage

import velkamo
from images import exact_hull, same_cycle, write_png
from test_hull import background_rule


def without_specks(mask: np.ndarray, min_speck: int) -> np.ndarray:
    """The points of groups of at least min_speck, by scipy's labelling."""
    labels, count = ndimage.label(mask, structure=np.ones((3, 3), bool))
    sizes = np.bincount(labels.ravel(), minlength=count + 1)
    keep = sizes >= min_speck
    keep[0] = False
    return keep[labels]


def check(found: velkamo.HullResult, kept: np.ndarray, label: str) -> None:
    corners = [tuple(corner) for corner in found.corners.tolist()]
    assert found.points == int(kept.sum()), label
    assert same_cycle(corners, exact_hull(kept)), (label, corners, exact_hull(kept))


def blob(mask: np.ndarray, rng: np.random.Generator, y: int, x: int, steps: int) -> None:
    """A random walk of eight-neighbour steps: a group of at most `steps`."""
    height, width = mask.shape
    for _ in range(steps):
        if 0 <= y < height and 0 <= x < width:
            mask[y, x] = True
        y += int(rng.integers(-1, 2))
        x += int(rng.integers(-1, 2))


def dusty_scan(rng, height, width):
    """Lines of letter-like strokes with dust of 1 to 9 pixels scattered."""
    mask = np.zeros((height, width), bool)
    for top in range(3, height - 8, 11):
        x = 3
        while x < width - 3:
            tall = int(rng.integers(3, 8))
            mask[top + 7 - tall:top + 7, x] = True
            if rng.random() < 0.3:
                mask[top + 7 - tall, x + 1] = True
            x += int(rng.integers(1, 5)) + (4 if rng.random() < 0.15 else 0)
    for _ in range(height * width // 70 + 1):
        blob(mask, rng, int(rng.integers(height)), int(rng.integers(width)), int(rng.integers(1, 10)))
    return mask


def isolated_grid(rng, height, width):
    mask = np.zeros((height, width), bool)
    mask[::2, ::2] = True
    return mask


def corner_pairs(rng, height, width):
    """Pairs of pixels that touch only at a corner, both diagonals: one
    group each in 8-connectivity, two in 4-connectivity."""
    mask = np.zeros((height, width), bool)
    mask[0:-1:3, 0:-1:3] = True
    mask[1::3, 1::3] = True
    mask[0:-1:3, 2::6] = True
    mask[1::3, 1::6] = True
    return mask


def diagonal_chains(rng, height, width):
    mask = np.zeros((height, width), bool)
    for start in range(-height, width, int(rng.integers(3, 7))):
        length = int(rng.integers(1, height + 1))
        rows = np.arange(length)
        columns = start + rows if rng.random() < 0.5 else width - 1 - start - rows
        inside = (columns >= 0) & (columns < width) & (rows < height)
        mask[rows[inside], columns[inside]] = True
    return mask


def late_merges(rng, height, width):
    """U shapes and combs whose arms meet only in their lowest row, some only
    by a corner."""
    mask = np.zeros((height, width), bool)
    x = 0
    while x < width - 6:
        teeth, gap = int(rng.integers(2, 5)), int(rng.integers(1, 3))
        top, bottom = int(rng.integers(0, height // 2)), height - 1 - int(rng.integers(0, 2))
        for tooth in range(teeth):
            mask[top + int(rng.integers(0, 3)):bottom, x + tooth * (gap + 1)] = True
        mask[bottom, x + int(rng.integers(0, 2)):x + (teeth - 1) * (gap + 1) + 1] = True
        x += (teeth - 1) * (gap + 1) + int(rng.integers(2, 8))
    return mask


def spiral(rng, height, width):
    mask = np.zeros((height, width), bool)
    left, top, right, bottom = 0, 0, width - 1, height - 1
    while left <= right and top <= bottom:
        mask[top, left:right + 1] = mask[bottom, left:right + 1] = True
        mask[top:bottom + 1, right] = True
        mask[top + 2:bottom + 1, left] = True
        if top + 2 < height and left + 1 < width:
            mask[top + 2, left + 1] = True
        left, top, right, bottom = left + 2, top + 2, right - 2, bottom - 2
    return mask


def on_the_edges(rng, height, width):
    mask = np.zeros((height, width), bool)
    for y, x in ((0, 0), (0, width - 1), (height - 1, 0), (height - 1, width - 1)):
        blob(mask, rng, y, x, int(rng.integers(1, 7)))
    for _ in range(5):
        blob(mask, rng, 0, int(rng.integers(width)), int(rng.integers(1, 7)))
        blob(mask, rng, height - 1, int(rng.integers(width)), int(rng.integers(1, 7)))
        blob(mask, rng, int(rng.integers(height)), 0, int(rng.integers(1, 7)))
        blob(mask, rng, int(rng.integers(height)), width - 1, int(rng.integers(1, 7)))
    return mask


SHAPES = [dusty_scan, isolated_grid, corner_pairs, diagonal_chains, late_merges, spiral, on_the_edges]


def inked(mask: np.ndarray, components: int, rng: np.random.Generator) -> np.ndarray:
    """An image whose non-white pixels are the mask's, each of a kind that
    some options take for background: 254 in one byte, half transparent."""
    image = np.full(mask.shape + (components,), 255, np.uint8)
    colour = components - 1 if components in (2, 4) else components
    rows, columns = np.nonzero(mask)
    kinds = rng.integers(0, 4, rows.size)
    image[rows, columns, rng.integers(0, colour, rows.size)] = np.choose(kinds, [254, 100, 0, 0])
    if colour != components:
        image[rows, columns, -1] = np.where(kinds == 3, 100, 255)
    return image


@pytest.mark.parametrize("shape", SHAPES, ids=[shape.__name__ for shape in SHAPES])
def test_every_size_keeps_the_groups_scipy_finds(shape):
    rng = np.random.default_rng(28)
    mask = shape(rng, 41, 57)
    assert velkamo.hull(mask).points == int(mask.sum())
    for min_speck in range(51):
        check(velkamo.hull(mask, min_speck=min_speck), without_specks(mask, min_speck), f"min_speck={min_speck}")


@pytest.mark.parametrize("components", [1, 2, 3, 4])
def test_white_and_min_alpha_decide_the_groups_first(components):
    rng = np.random.default_rng(components)
    for shape in SHAPES:
        image = inked(shape(rng, 30, 45), components, rng)
        for white, min_alpha in ((255, 0), (200, 0), (255, 128), (101, 200)):
            points = background_rule(image, white, min_alpha)
            for min_speck in (0, 2, 3, 7, 20, 50):
                label = f"{shape.__name__}, white={white}, min_alpha={min_alpha}, min_speck={min_speck}"
                kept = without_specks(points, min_speck)
                found = velkamo.hull(image, white=white, min_alpha=min_alpha, min_speck=min_speck)
                check(found, kept, label)
                # A view that runs bottom row first: the same groups.
                check(velkamo.hull(image[::-1], white=white, min_alpha=min_alpha, min_speck=min_speck),
                      kept[::-1], label + ", flipped")
                painted = image.copy()
                drawn = velkamo.draw_outline(painted, white=white, min_alpha=min_alpha, min_speck=min_speck)
                assert drawn.corners.tolist() == found.corners.tolist(), label


def test_files_by_both_routes_pil_images_and_the_drawing_agree(tmp_path):
    rng = np.random.default_rng(5)
    for shape in SHAPES:
        image = inked(shape(rng, 48, 64), 3, rng)
        png = tmp_path / "in.png"
        write_png(png, image)
        for min_speck in (0, 2, 6, 25):
            kept = without_specks(background_rule(image, 255, 0), min_speck)
            label = f"{shape.__name__}, min_speck={min_speck}"
            check(velkamo.hull_of_file(png, min_speck=min_speck), kept, label + ", row by row")
            # A BMP file is decoded whole.
            Image.fromarray(image).save(tmp_path / "in.bmp")
            check(velkamo.hull_of_file(tmp_path / "in.bmp", min_speck=min_speck), kept, label + ", whole")
            check(velkamo.hull(Image.open(png), min_speck=min_speck), kept, label + ", PIL")
            run = velkamo.draw_hull(png, tmp_path / "out.png", min_speck=min_speck)
            assert run.points == int(kept.sum()) and same_cycle(
                [tuple(c) for c in run.corners.tolist()], exact_hull(kept)), label
            painted = image.copy()
            velkamo.draw_outline(painted, min_speck=min_speck)
            assert np.array_equal(np.asarray(Image.open(tmp_path / "out.png")), painted), label


SPECK_CASES = [
    (-1, ValueError, "min_speck must be 0 to 1048576, got -1"),
    (2**20 + 1, ValueError, "min_speck must be 0 to 1048576, got 1048577"),
    (2**70, ValueError, "min_speck must be 0 to 1048576"),
    (2.0, TypeError, "min_speck must be an int from 0 to 1048576, got float"),
    (True, TypeError, "min_speck must be an int from 0 to 1048576, got True"),
]


@pytest.mark.parametrize("value, error, words", SPECK_CASES, ids=[repr(c[0]) for c in SPECK_CASES])
def test_a_size_out_of_range_is_refused_by_every_function(value, error, words, tmp_path):
    write_png(tmp_path / "in.png", np.zeros((2, 3), np.uint8))
    calls = {
        "hull": lambda: velkamo.hull(np.zeros((2, 2), np.uint8), min_speck=value),
        "draw_outline": lambda: velkamo.draw_outline(np.zeros((2, 2), np.uint8), min_speck=value),
        "hull_of_file": lambda: velkamo.hull_of_file(tmp_path / "in.png", min_speck=value),
        "draw_hull": lambda: velkamo.draw_hull(tmp_path / "in.png", tmp_path / "out.png", min_speck=value),
    }
    for name, call in calls.items():
        with pytest.raises(error) as raised:
            call()
        assert str(raised.value) == f"{name}: {words}" or str(raised.value).startswith(f"{name}: {words}"), raised
    assert not (tmp_path / "out.png").exists()
