"""hull and draw_outline on arrays: exact corners against the tests' own
monotone chain on random images of every component count, contiguous and
strided; the array read in place; painting confined to the view."""

import threading
import time

import numpy as np
import pytest

import velkamo
from images import exact_hull, non_white, random_image, same_cycle


def check_hull(image: np.ndarray, label: str) -> None:
    mask = non_white(image)
    found = velkamo.hull(image)
    corners = [tuple(corner) for corner in found.corners.tolist()]
    assert found.points == int(mask.sum()), label
    assert same_cycle(corners, exact_hull(mask)), (label, corners, exact_hull(mask))
    if corners:
        # The last corner is the rightmost point of the lowest row with any.
        rows, columns = np.nonzero(mask)
        assert corners[-1] == (int(columns[rows == rows.max()].max()), int(rows.max())), label


@pytest.mark.parametrize("components", [1, 2, 3, 4])
def test_corners_are_the_exact_hull_on_random_images(components):
    rng = np.random.default_rng(components)
    for trial in range(150):
        height, width = rng.integers(1, 40, 2)
        density = rng.choice([0.0005, 0.01, 0.1, 0.5, 1.0])
        image = random_image(rng, int(height), int(width), components, float(density))
        check_hull(image, f"trial {trial}")
        if components == 1:
            check_hull(image[:, :, 0], f"trial {trial}, shape (H, W)")


@pytest.mark.parametrize("components", [1, 2, 3, 4])
def test_strided_views_are_read_in_place(components):
    rng = np.random.default_rng(100 + components)
    for trial in range(60):
        big = random_image(rng, 48, 61, components, float(rng.choice([0.002, 0.05, 0.4])))
        top, left = rng.integers(0, 20, 2)
        bottom, right = top + rng.integers(1, 28), left + rng.integers(1, 40)
        views = {
            "slice": big[top:bottom, left:right],
            "every other row": big[top:bottom:2, left:right],
            "rows upside down": big[bottom:top:-1, left:right] if bottom > top + 1 else big[top:bottom],
            "one row": big[top:top + 1, left:right],
            "one column": big[top:bottom, left:left + 1],
        }
        for name, view in views.items():
            assert not view.flags.owndata
            check_hull(view, f"trial {trial}, {name}")


@pytest.mark.parametrize("components", [1, 2, 3, 4])
def test_draw_outline_paints_inside_the_view_as_on_a_copy(components):
    rng = np.random.default_rng(200 + components)
    for trial in range(40):
        big = random_image(rng, 40, 50, components, 0.02)
        original = big.copy()
        view = big[5:33, 7:41]
        copy = np.ascontiguousarray(view)
        expected = velkamo.draw_outline(copy)
        found = velkamo.draw_outline(view)
        assert found.corners.tolist() == expected.corners.tolist()
        assert np.array_equal(view, copy), f"trial {trial}"
        outside = np.ones(big.shape[:2], bool)
        outside[5:33, 7:41] = False
        assert np.array_equal(big[outside], original[outside]), f"trial {trial}: painted outside the view"


def test_draw_outline_colours_and_alpha():
    # A 5 x 5 square outline in each layout: cyan or grey 178, alpha kept.
    for components, paint in ((1, [178]), (2, [178, 7]), (3, [0, 255, 255]), (4, [0, 255, 255, 7])):
        image = np.full((7, 7, components), 255, np.uint8)
        if components in (2, 4):
            image[:, :, -1] = 7
        image[1:6, 1:6, 0] = 0
        velkamo.draw_outline(image)
        border = np.zeros((7, 7), bool)
        border[1:6, 1:6] = True
        border[2:5, 2:5] = False
        assert (image[border] == paint).all(), components
        assert (image[2:5, 2:5, 0] == 0).all()


def test_hull_leaves_the_array_as_it_was():
    image = random_image(np.random.default_rng(7), 30, 30, 3, 0.05)
    before = image.copy()
    image.flags.writeable = False
    velkamo.hull(image)
    assert np.array_equal(image, before)


def test_the_scan_releases_the_gil():
    # While another thread's hull of a large picture without white runs, this
    # thread keeps running; with the GIL held it would stop for the whole
    # call. A busy machine may stall this thread now and then, so one attempt
    # of three has to show it.
    image = np.zeros((3000, 3000, 3), np.uint8)
    attempts = []
    for _ in range(3):
        started = time.perf_counter()
        velkamo.hull(image)
        alone = time.perf_counter() - started
        worker = threading.Thread(target=velkamo.hull, args=(image,))
        longest_gap = 0.0
        # From before the start: with the GIL held, the call may run whole
        # while start() waits to take the GIL back.
        last = time.perf_counter()
        worker.start()
        while True:
            now = time.perf_counter()
            longest_gap = max(longest_gap, now - last)
            last = now
            if not worker.is_alive():
                break
        worker.join()
        attempts.append((longest_gap, alone))
        if longest_gap < alone / 2:
            return
    raise AssertionError(f"this thread stopped while the scan ran: (longest gap, call alone) {attempts}")
