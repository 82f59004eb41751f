"""A hull's measures: velkamo.measures and the results' area, perimeter, box
and rect, against OpenCV's minAreaRect and contourArea and shapely's area,
length and bounds on random hulls, on degenerate hulls, and the corner
arrays it refuses."""

import math

import numpy as np
import pytest
import velkamo

from images import random_image, write_png


def inside(rect, corners, tolerance):
    """Whether every corner lies in the rectangle, turned level by its angle."""
    turn = math.radians(rect.angle)
    axes = np.array([[math.cos(turn), math.sin(turn)], [-math.sin(turn), math.cos(turn)]])
    level = np.asarray(corners, np.float64) @ axes.T
    first = rect.corners[0] @ axes.T
    low = first - tolerance
    high = first + [rect.width, rect.height] + tolerance
    return bool(np.all(level >= low) and np.all(level <= high))


def random_hulls(seed, count):
    rng = np.random.default_rng(seed)
    for trial in range(count):
        height, width = rng.integers(2, 200, size=2)
        image = random_image(rng, int(height), int(width), 1, float(rng.choice([0.001, 0.01, 0.1])))
        yield trial, velkamo.hull(image)


def test_random_hulls_agree_with_opencv_and_shapely():
    cv2 = pytest.importorskip("cv2")
    geometry = pytest.importorskip("shapely.geometry")
    compared = 0
    for trial, hull in random_hulls(28, 300):
        corners = hull.corners
        m = velkamo.measures(corners)
        of_result = velkamo.measures(hull)
        assert of_result[:3] == m[:3] and (m.rect is None or np.array_equal(of_result.rect.corners, m.rect.corners))
        if len(corners) < 3:
            continue
        compared += 1
        points = corners.astype(np.float32)
        polygon = geometry.Polygon(corners.tolist())
        assert m.area == polygon.area == cv2.contourArea(points), trial
        assert m.perimeter == pytest.approx(polygon.length, rel=1e-12), trial
        assert m.box == tuple(int(v) for v in polygon.bounds), trial
        (_, _), (width, height), _ = cv2.minAreaRect(points)
        assert m.rect.width * m.rect.height == pytest.approx(width * height, rel=1e-6), trial
        assert inside(m.rect, corners, 1e-6 * (1 + m.rect.width + m.rect.height)), trial
        # The rectangle's corners run as the hull's: a positive shoelace area.
        assert geometry.Polygon(m.rect.corners.tolist()).exterior.is_ccw == polygon.exterior.is_ccw
    assert compared > 100


def test_results_carry_the_measures_of_their_corners(tmp_path):
    image = np.full((40, 60, 3), 255, np.uint8)
    image[10:30, 5:45] = (0, 0, 90)
    image[35, 50] = 0
    path = tmp_path / "page.png"
    write_png(path, image)
    expected = velkamo.measures(velkamo.hull(image).corners)
    assert expected.area > 39 * 19 and expected.box == (5, 10, 50, 35)
    for result in (velkamo.hull(image), velkamo.hull_of_file(path), velkamo.draw_hull(path, tmp_path / "out.png")):
        assert (result.area, result.perimeter, result.box) == expected[:3]
        assert (result.rect.width, result.rect.height, result.rect.angle) == expected.rect[1:]
        assert np.array_equal(result.rect.corners, expected.rect.corners)
        assert result.rect.corners.shape == (4, 2) and result.rect.corners.dtype == np.float64


@pytest.mark.parametrize("corners, area, perimeter, box, size, angle", [
    ([], 0.0, 0.0, None, None, None),
    ([[3, 4]], 0.0, 0.0, (3, 4, 3, 4), (0.0, 0.0), 0.0),
    ([[3, 4], [3, 4], [3, 4]], 0.0, 0.0, (3, 4, 3, 4), (0.0, 0.0), 0.0),
    ([[0, 0], [4, 0]], 0.0, 8.0, (0, 0, 4, 0), (4.0, 0.0), 0.0),
    ([[2, 1], [2, 6]], 0.0, 10.0, (2, 1, 2, 6), (0.0, 5.0), 0.0),
    ([[0, 0], [2, 1], [4, 2]], 0.0, 2 * math.sqrt(20), (0, 0, 4, 2), (math.sqrt(20), 0.0),
     math.degrees(math.atan2(1, 2))),
    # The other way round: the same measures.
    ([[4, 3], [4, 0], [0, 0], [0, 3]], 12.0, 14.0, (0, 0, 4, 3), (4.0, 3.0), 0.0),
])
def test_degenerate_and_reversed_corners(corners, area, perimeter, box, size, angle):
    m = velkamo.measures(np.array(corners, np.int64).reshape(-1, 2))
    assert (m.area, m.box) == (area, box)
    assert m.perimeter == pytest.approx(perimeter, rel=1e-12)
    if size is None:
        assert m.rect is None
    else:
        assert (m.rect.width, m.rect.height) == pytest.approx(size, abs=1e-12)
        assert m.rect.angle == pytest.approx(angle, abs=1e-12)
        assert inside(m.rect, corners, 1e-9)


def test_any_corner_array_is_taken():
    square = [[0, 3], [0, 0], [4, 0], [4, 3]]
    expected = velkamo.measures(np.array(square))
    assert expected.area == 12.0
    assert expected.rect.corners.tolist() == [[0, 0], [4, 0], [4, 3], [0, 3]]
    for corners in (square, [tuple(c) for c in square], np.array(square, np.int32), np.array(square, np.uint16),
                    np.array(square, np.float32), np.array(square)[::-1][::-1], np.asfortranarray(square)):
        assert velkamo.measures(corners)[:3] == expected[:3]
    # The other way round, the rectangle's corners run the other way too.
    assert velkamo.measures(square[::-1]).rect.corners.tolist() == [[0, 0], [0, 3], [4, 3], [4, 0]]


@pytest.mark.parametrize("corners, error, words", [
    ([[0.5, 1]], ValueError, "whole numbers"),
    ([[math.nan, 1]], ValueError, "whole numbers"),
    ([[2 ** 31, 0]], ValueError, "32 bits"),
    ([[-2 ** 31 - 1, 0]], ValueError, "32 bits"),
    ([[math.inf, 0]], ValueError, "32 bits"),
    ([[1, 2, 3]], ValueError, "(N, 2)"),
    ([1, 2], ValueError, "(N, 2)"),
    ([[True, False]], TypeError, "numbers"),
    ([["1", "2"]], TypeError, "numbers"),
])
def test_corners_that_are_not_whole_pairs_are_refused(corners, error, words):
    with pytest.raises(error, match=words.replace("(", r"\(").replace(")", r"\)")):
        velkamo.measures(corners)


def test_the_far_corners_of_the_32_bit_range():
    low, high = -2 ** 31, 2 ** 31 - 1
    m = velkamo.measures([[low, high], [low, low], [high, low], [high, high]])
    assert m.area == float((2 ** 32 - 1) ** 2)
    assert m.box == (low, low, high, high)
    # Half a pixel of area at the far corner, which products of the
    # coordinates themselves (near 2^62) would lose.
    assert velkamo.measures([[high - 1, high], [high, high - 1], [high, high]]).area == 0.5
