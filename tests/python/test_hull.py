"""hull and draw_outline on arrays: exact corners against the tests' own
monotone chain on random images of every component count, contiguous and
strided; the array read in place; painting confined to the view."""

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


def background_rule(image: np.ndarray, white: int, min_alpha: int) -> np.ndarray:
    """numpy's own mask of the points under the options: not background,
    background being every colour byte (grey, or red, green and blue) at
    least `white`, or alpha below `min_alpha` where there is alpha."""
    pixels = image if image.ndim == 3 else image[:, :, None]
    components = pixels.shape[2]
    colour = components - 1 if components in (2, 4) else components
    background = (pixels[:, :, :colour] >= white).all(axis=2)
    if components in (2, 4):
        background |= pixels[:, :, -1] < min_alpha
    return ~background


def near_white_image(rng: np.random.Generator, height: int, width: int, components: int) -> np.ndarray:
    """Bytes crowded near the thresholds that matter: most of them 240 to
    255, some anywhere; alpha anywhere."""
    near = rng.integers(240, 256, (height, width, components))
    anywhere = rng.integers(0, 256, (height, width, components))
    image = np.where(rng.random((height, width, components)) < 0.97, near, anywhere).astype(np.uint8)
    # Whole pixels of pure white, so that the default rule has background.
    image[rng.random((height, width)) < 0.5, :] = 255
    return image


@pytest.mark.parametrize("components", [1, 2, 3, 4])
def test_white_and_min_alpha_follow_numpys_mask_of_the_rule(components):
    rng = np.random.default_rng(300 + components)
    for trial in range(120):
        height, width = (int(n) for n in rng.integers(1, 30, 2))
        big = near_white_image(rng, height + 4, width + 3, components)
        white = int(rng.choice([0, 1, 128, 240, 245, 250, 254, 255, rng.integers(0, 256)]))
        min_alpha = int(rng.choice([0, 1, 128, 200, 255, rng.integers(0, 256)]))
        for name, image in (("contiguous", big[2:2 + height, 1:1 + width]),
                            ("upside down", big[2 + height - 1:1:-1, 1:1 + width][:height])):
            label = f"trial {trial}, {name}, white={white}, min_alpha={min_alpha}"
            mask = background_rule(image, white, min_alpha)
            found = velkamo.hull(image, white=white, min_alpha=min_alpha)
            corners = [tuple(c) for c in found.corners.tolist()]
            assert found.points == int(mask.sum()), label
            assert same_cycle(corners, exact_hull(mask)), label
            if components == 1:
                grey = velkamo.hull(image[:, :, 0], white=white, min_alpha=min_alpha)
                assert grey.corners.tolist() == found.corners.tolist(), label
            # Painting follows the same rule, and the hull found before it.
            painted = image.copy()
            assert velkamo.draw_outline(painted, white=white, min_alpha=min_alpha).corners.tolist() == \
                found.corners.tolist(), label


def test_transparent_black_is_background_from_min_alpha_one():
    # A logo on (0, 0, 0, 0): every pixel is a point by the default rule.
    logo = np.zeros((20, 30, 4), np.uint8)
    logo[5:9, 10:25] = (200, 30, 30, 255)
    logo[12, 3] = (0, 0, 0, 1)
    assert velkamo.hull(logo).points == 600
    found = velkamo.hull(logo, min_alpha=1)
    assert found.points == 61
    assert sorted(found.corners.tolist()) == [[3, 12], [10, 5], [24, 5], [24, 8]]


@pytest.mark.parametrize("height, width", [(1, 1), (1, 17), (23, 1), (31, 40)])
def test_a_bool_mask_takes_true_as_a_point(height, width):
    rng = np.random.default_rng(height * 100 + width)
    for density in (0.0, 0.02, 0.5, 1.0):
        mask = rng.random((height, width)) < density
        found = velkamo.hull(mask)
        assert found.points == int(mask.sum())
        assert same_cycle([tuple(c) for c in found.corners.tolist()], exact_hull(mask)), density
        # The options are about colours; a mask has none.
        assert velkamo.hull(mask, white=0, min_alpha=255).corners.tolist() == found.corners.tolist()
        assert velkamo.hull(mask[::-1]).points == found.points
        # The usual workaround, 0 and 1 as uint8, made every pixel a point.
        assert velkamo.hull(mask.view(np.uint8)).points == height * width


@pytest.mark.parametrize("shape", [(0, 0), (0, 5), (4, 0), (0, 3, 3), (2, 0, 4), (0, 0, 1)])
def test_an_image_without_pixels_has_an_empty_hull(shape):
    for image in (np.zeros(shape, np.uint8), np.zeros(shape[:2], bool)):
        found = velkamo.hull(image)
        assert (found.corners.shape, found.corners.dtype, found.points) == ((0, 2), np.int64, 0)
    assert velkamo.draw_outline(np.zeros(shape, np.uint8)).points == 0


def test_array_likes_are_read_through_numpy():
    class Interface:
        # An object that shares its pixels through __array_interface__.
        def __init__(self, array):
            self.array = array
            self.__array_interface__ = array.__array_interface__

    image = np.full((6, 7, 3), 255, np.uint8)
    image[1, 2] = image[4, 5] = 0
    expected = velkamo.hull(image).corners.tolist()
    assert velkamo.hull(Interface(image)).corners.tolist() == expected
    assert velkamo.hull(memoryview(image)).corners.tolist() == expected
    # Painting reaches the object's own memory.
    target = image.copy()
    velkamo.draw_outline(memoryview(target))
    velkamo.draw_outline(image)
    assert np.array_equal(target, image) and (image[1, 2] == (0, 255, 255)).all()


def shoelace(corners: np.ndarray) -> int:
    x, y = corners[:, 0], corners[:, 1]
    return int((x * np.roll(y, -1) - np.roll(x, -1) * y).sum())


def test_corner_order_is_counter_clockwise_with_y_up():
    # Clockwise on the image (y down) is counter-clockwise for OpenCV, scipy
    # and shapely: a positive shoelace area, as their own hulls give.
    scipy_spatial = pytest.importorskip("scipy.spatial")
    rng = np.random.default_rng(77)
    for trial in range(40):
        image = random_image(rng, 30, 40, 3, 0.05)
        corners = velkamo.hull(image).corners
        if len(corners) < 3:
            continue
        assert shoelace(corners) > 0, trial
        rows, columns = np.nonzero(non_white(image))
        points = np.column_stack([columns, rows])
        reference = points[scipy_spatial.ConvexHull(points).vertices]
        assert shoelace(reference) > 0
        assert same_cycle([tuple(c) for c in corners.tolist()], [tuple(c) for c in reference.tolist()]), trial


@pytest.mark.parametrize("components, color, paint", [
    (3, None, [0, 255, 255]),
    (3, (255, 255, 0), [255, 255, 0]),      # OpenCV's cyan, in BGR
    (4, (10, 20, 30), [10, 20, 30, 7]),     # alpha kept
    (3, 90, [90, 90, 90]),                  # a grey value paints colour images grey
    (1, None, [178]),
    (1, 40, [40]),
    (2, (255, 0, 0), [76, 7]),              # a colour's grey: (77 r + 150 g + 29 b) / 256
    (1, (0, 255, 255), [178]),              # the tool's cyan is its grey 178
])
def test_draw_outline_paints_the_chosen_colour(components, color, paint):
    image = np.full((7, 7, components), 255, np.uint8)
    if components in (2, 4):
        image[:, :, -1] = 7
    image[1:6, 1:6, 0] = 0
    velkamo.draw_outline(image, color=color)
    border = np.zeros((7, 7), bool)
    border[1:6, 1:6] = True
    border[2:5, 2:5] = False
    assert (image[border] == paint).all()
    assert (image[2:5, 2:5, 0] == 0).all()
    outside = ~np.pad(np.ones((5, 5), bool), 1)
    assert (image[outside][:, 0] == 255).all()
