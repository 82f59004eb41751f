"""Every refusal, with what it says: arrays that are not images, and the
tool's own failures carried by velkamo.Error."""

import os

import numpy as np
import pytest

import velkamo
from conftest import run_tool
from images import write_png


def read_only(array):
    array.flags.writeable = False
    return array


ARRAY_CASES = [
    # (name, function, argument, exception, words the message holds)
    ("a list", velkamo.hull, [[0, 255]], TypeError, "expected a numpy.ndarray of dtype uint8, got list"),
    ("float pixels", velkamo.hull, np.zeros((2, 2), np.float32), TypeError,
     "expected an array of dtype uint8, got dtype float32"),
    ("int64 pixels", velkamo.draw_outline, np.zeros((2, 2), np.int64), TypeError, "dtype uint8"),
    ("one dimension", velkamo.hull, np.zeros(5, np.uint8), ValueError,
     "expected an array of shape (H, W) or (H, W, C), got shape (5,)"),
    ("four dimensions", velkamo.hull, np.zeros((2, 2, 3, 1), np.uint8), ValueError, "got shape (2, 2, 3, 1)"),
    ("five channels", velkamo.hull, np.zeros((2, 2, 5), np.uint8), ValueError,
     "expected 1 to 4 channels (C of shape (H, W, C)), got shape (2, 2, 5)"),
    ("no channel", velkamo.hull, np.zeros((2, 2, 0), np.uint8), ValueError, "expected 1 to 4 channels"),
    ("no rows", velkamo.hull, np.zeros((0, 4), np.uint8), ValueError,
     "expected an image of at least one pixel, got shape (0, 4)"),
    ("no columns", velkamo.draw_outline, np.zeros((3, 0, 3), np.uint8), ValueError,
     "expected an image of at least one pixel, got shape (3, 0, 3)"),
    ("every other column", velkamo.hull, np.zeros((4, 6, 3), np.uint8)[:, ::2], ValueError,
     "expected the channels and pixels of each row next to each other (strides (any, 3, 1)), got strides (18, 6, 1)"),
    ("channels reversed", velkamo.hull, np.zeros((4, 6, 3), np.uint8)[:, :, ::-1], ValueError, "got strides (18, 3, -1)"),
    ("columns of a transposed array", velkamo.hull, np.zeros((4, 6), np.uint8).T, ValueError,
     "(strides (any, 1)), got strides (1, 6)"),
    ("read-only, painted", velkamo.draw_outline, read_only(np.zeros((3, 3), np.uint8)), ValueError,
     "draw_outline: expected a writable array to paint into, got a read-only one"),
]


@pytest.mark.parametrize("name, function, argument, error, words", ARRAY_CASES, ids=[c[0] for c in ARRAY_CASES])
def test_arrays_that_are_not_images_are_refused(name, function, argument, error, words):
    with pytest.raises(error) as raised:
        function(argument)
    assert words in str(raised.value)
    assert str(raised.value).startswith(function.__name__ + ": ")


def test_any_uint8_dtype_object_is_taken():
    image = np.zeros((2, 3), np.dtype("u1").newbyteorder())
    assert velkamo.hull(image).points == 6
    assert velkamo.hull(np.zeros((2, 2), np.bool_).view(np.uint8)).points == 4


def test_a_read_only_array_may_be_read():
    assert velkamo.hull(read_only(np.zeros((3, 3), np.uint8))).points == 9


def test_error_is_an_exception_of_its_own():
    assert issubclass(velkamo.Error, Exception)
    assert not issubclass(velkamo.Error, (OSError, ValueError))


def run_cases(folder):
    """(name, input, output, message) for each failure of the tool's run."""
    (folder / "empty").write_bytes(b"")
    (folder / "text.png").write_bytes(b"not an image at all\n" * 4)
    image = np.zeros((4, 4, 3), np.uint8)
    write_png(folder / "good.png", image)
    (folder / "cut.png").write_bytes((folder / "good.png").read_bytes()[:40])
    out = str(folder / "out.png")
    return [
        ("missing input", str(folder / "missing.png"), out, "stbi error on loading the image:can't fopen"),
        ("empty input", str(folder / "empty"), out, "stbi error on loading the image:"),
        ("not an image", str(folder / "text.png"), out, "stbi error on loading the image:"),
        ("cut short", str(folder / "cut.png"), out, "stbi error on loading the image:"),
        ("a folder as input", str(folder), out, "stbi error on loading the image:"),
        ("output in a missing folder", str(folder / "good.png"), str(folder / "no" / "out.png"),
         "PointLoader::Save: Cannot save image."),
        ("a folder as output", str(folder / "good.png"), str(folder), "PointLoader::Save: Cannot save image."),
    ]


def test_run_failures_carry_the_tools_message(tmp_path, tool):
    for name, input, output, message in run_cases(tmp_path):
        with pytest.raises(velkamo.Error) as raised:
            velkamo.draw_hull(input, output)
        assert str(raised.value).startswith(message), name
        # The same message as the tool prints, to the letter.
        done = run_tool([tool, input, "-o", output])
        assert done.returncode == 255, name
        assert done.stdout.decode().splitlines()[-1] == "Fatal error: " + str(raised.value), name


def test_a_path_with_a_nul_byte_is_refused(tmp_path):
    write_png(tmp_path / "in.png", np.zeros((2, 3), np.uint8))
    for input, output in ((f"{tmp_path}/in.png\0.jpg", tmp_path / "out.png"), (tmp_path / "in.png", "out\0.png")):
        with pytest.raises(ValueError, match="a path holds a NUL byte"):
            velkamo.draw_hull(input, output)
    assert sorted(os.listdir(tmp_path)) == ["in.png"]


def test_paths_may_be_bytes_or_path_objects(tmp_path):
    write_png(tmp_path / "in.png", np.zeros((2, 3), np.uint8))
    assert velkamo.draw_hull(os.fsencode(tmp_path / "in.png"), tmp_path / "out.png").points == 6
    assert (tmp_path / "out.png").exists()
