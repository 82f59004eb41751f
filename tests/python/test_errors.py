"""Every refusal, with what it says: inputs that are not images, options out
of range, and the tool's own failures carried by velkamo.Error, with the
file they are about and, for files the system refused, the OSError kind."""

import errno
import os
import pathlib
import pickle
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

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
    ("an object", velkamo.hull, object(), TypeError, "expected a uint8 image, a bool mask or a PIL image, got object"),
    ("a list of ints", velkamo.hull, [[0, 255]], TypeError,
     "got dtype int64; for values in 0..255 use a.astype(np.uint8)"),
    ("float pixels", velkamo.hull, np.zeros((2, 2), np.float32), TypeError,
     "expected an array of dtype uint8 (or bool for a mask), got dtype float32; "
     "for values in 0..1 use (a * 255).astype(np.uint8)"),
    ("16-bit pixels", velkamo.hull, np.zeros((2, 2, 3), np.uint16), TypeError,
     "got dtype uint16; for 16-bit values use (a >> 8).astype(np.uint8)"),
    ("int64 pixels", velkamo.draw_outline, np.zeros((2, 2), np.int64), TypeError, "use a.astype(np.uint8)"),
    ("complex pixels", velkamo.hull, np.zeros((2, 2), np.complex64), TypeError, "got dtype complex64"),
    ("a mask of three dimensions", velkamo.hull, np.zeros((2, 2, 1), bool), ValueError,
     "expected a mask (a bool array) of shape (H, W), got shape (2, 2, 1)"),
    ("a mask, painted", velkamo.draw_outline, np.zeros((2, 2), bool), TypeError,
     "a mask (bool array) has no colours to paint"),
    ("one dimension", velkamo.hull, np.zeros(5, np.uint8), ValueError,
     "expected an array of shape (H, W) or (H, W, C), got shape (5,)"),
    ("four dimensions", velkamo.hull, np.zeros((2, 2, 3, 1), np.uint8), ValueError, "got shape (2, 2, 3, 1)"),
    ("five channels", velkamo.hull, np.zeros((2, 2, 5), np.uint8), ValueError,
     "expected 1 to 4 channels (C of shape (H, W, C)), got shape (2, 2, 5)"),
    ("no channel", velkamo.hull, np.zeros((2, 2, 0), np.uint8), ValueError, "expected 1 to 4 channels"),
    ("no channel and no rows", velkamo.hull, np.zeros((0, 2, 0), np.uint8), ValueError, "expected 1 to 4 channels"),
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


OPTION_CASES = [
    # (keywords, exception, words the message holds)
    ({"white": 256}, ValueError, "white must be 0 to 255, got 256"),
    ({"white": -1}, ValueError, "white must be 0 to 255, got -1"),
    ({"min_alpha": 300}, ValueError, "min_alpha must be 0 to 255, got 300"),
    ({"white": 2**70}, ValueError, "white must be 0 to 255"),
    ({"white": 250.0}, TypeError, "white must be an int from 0 to 255, got float"),
    ({"min_alpha": True}, TypeError, "min_alpha must be an int from 0 to 255, got True"),
    ({"white": "250"}, TypeError, "got str"),
]


@pytest.mark.parametrize("keywords, error, words", OPTION_CASES, ids=[str(c[0]) for c in OPTION_CASES])
def test_options_out_of_range_are_refused_by_every_function(keywords, error, words, tmp_path):
    write_png(tmp_path / "in.png", np.zeros((2, 3), np.uint8))
    calls = {
        "hull": lambda: velkamo.hull(np.zeros((2, 2), np.uint8), **keywords),
        "draw_outline": lambda: velkamo.draw_outline(np.zeros((2, 2), np.uint8), **keywords),
        "hull_of_file": lambda: velkamo.hull_of_file(tmp_path / "in.png", **keywords),
        "draw_hull": lambda: velkamo.draw_hull(tmp_path / "in.png", tmp_path / "out.png", **keywords),
    }
    for name, call in calls.items():
        with pytest.raises(error) as raised:
            call()
        assert str(raised.value).startswith(name + ": ") and words in str(raised.value), name
    assert not (tmp_path / "out.png").exists()


@pytest.mark.parametrize("color, words", [
    ((0, 255), "color must be (red, green, blue) or one grey value"),
    ((0, 255, 256), "color must be 0 to 255, got 256"),
    (-1, "color must be 0 to 255, got -1"),
    ("cyan", "color must be an int from 0 to 255, got str"),
])
def test_colours_out_of_range_are_refused(color, words):
    image = np.zeros((2, 2, 3), np.uint8)
    with pytest.raises((TypeError, ValueError), match=words.replace("(", r"\(").replace(")", r"\)")):
        velkamo.draw_outline(image, color=color)
    assert not image.any()


def test_options_are_keywords_only():
    with pytest.raises(TypeError):
        velkamo.hull(np.zeros((2, 2), np.uint8), 250)  # type: ignore[misc]


def test_any_uint8_dtype_object_is_taken():
    image = np.zeros((2, 3), np.dtype("u1").newbyteorder())
    assert velkamo.hull(image).points == 6


def test_a_read_only_array_may_be_read():
    assert velkamo.hull(read_only(np.zeros((3, 3), np.uint8))).points == 9


def test_error_is_an_exception_of_its_own():
    assert issubclass(velkamo.Error, Exception)
    assert not issubclass(velkamo.Error, (OSError, ValueError))
    error = velkamo.Error("Image file has no pixels", "a.png")
    assert (str(error), error.filename) == ("Image file has no pixels", "a.png")
    assert velkamo.Error("message").filename is None


def run_cases(folder):
    """(name, input, output, message, the file it is about, the OSError
    kind or None) for each failure of the tool's run."""
    (folder / "empty").write_bytes(b"")
    (folder / "text.png").write_bytes(b"not an image at all\n" * 4)
    image = np.zeros((4, 4, 3), np.uint8)
    write_png(folder / "good.png", image)
    (folder / "cut.png").write_bytes((folder / "good.png").read_bytes()[:40])
    # One pixel at 1 bit: a palette of one entry, and the pixel is index 1.
    (folder / "palette.bmp").write_bytes(
        b"BM" + struct.pack("<IIIIiiHHIIiiII", 62, 0, 58, 40, 1, 1, 1, 1, 0, 4, 0, 0, 1, 0)
        + b"\x10\x20\x30\x00" + b"\x80\x00\x00\x00")
    # Four pixels at 8 bits: a palette of one entry, and the third pixel is
    # index 1.
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    (folder / "palette.png").write_bytes(
        b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 1, 8, 3, 0, 0, 0))
        + chunk(b"PLTE", b"\x10\x20\x30") + chunk(b"IDAT", zlib.compress(b"\x00\x00\x00\x01\x00"))
        + chunk(b"IEND", b""))
    out = str(folder / "out.png")
    good = str(folder / "good.png")
    return [
        ("missing input", str(folder / "missing.png"), out, "stbi error on loading the image:can't fopen",
         str(folder / "missing.png"), FileNotFoundError),
        ("empty input", str(folder / "empty"), out, "stbi error on loading the image:", str(folder / "empty"), None),
        ("not an image", str(folder / "text.png"), out, "stbi error on loading the image:", str(folder / "text.png"),
         None),
        ("cut short", str(folder / "cut.png"), out, "stbi error on loading the image:", str(folder / "cut.png"), None),
        ("index past the palette", str(folder / "palette.bmp"), out,
         "stbi error on loading the image:palette index out of range", str(folder / "palette.bmp"), None),
        ("index past the PNG palette", str(folder / "palette.png"), out,
         "stbi error on loading the image:palette index out of range", str(folder / "palette.png"), None),
        ("a folder as input", str(folder), out, "stbi error on loading the image:unknown image type", str(folder),
         IsADirectoryError),
        ("output in a missing folder", good, str(folder / "no" / "out.png"), "PointLoader::Save: Cannot save image.",
         str(folder / "no" / "out.png"), FileNotFoundError),
        ("a folder as output", good, str(folder), "PointLoader::Save: Cannot save image.", str(folder),
         IsADirectoryError),
    ]


ERRNO_OF = {FileNotFoundError: errno.ENOENT, IsADirectoryError: errno.EISDIR, PermissionError: errno.EACCES,
            OSError: errno.EIO}


def check_kind(error, filename, kind, label):
    """The file named, and the OSError kind with errno and strerror, or no
    OSError at all."""
    assert isinstance(error, velkamo.Error), label
    assert error.filename == filename, label
    if kind is None:
        assert not isinstance(error, OSError), label
    else:
        assert isinstance(error, kind), (label, type(error).__mro__)
        assert (error.errno, error.strerror) == (ERRNO_OF[kind], os.strerror(ERRNO_OF[kind])), label
    if isinstance(error, OSError):
        assert error.filename == filename and error.strerror == os.strerror(error.errno), label


def test_run_failures_carry_the_tools_message(tmp_path, tool):
    for name, input, output, message, filename, kind in run_cases(tmp_path):
        with pytest.raises(velkamo.Error) as raised:
            velkamo.draw_hull(input, output)
        assert str(raised.value).startswith(message), name
        check_kind(raised.value, filename, kind, name)
        # Pickled whole, as a Dask worker's failure reaches its client.
        again = pickle.loads(pickle.dumps(raised.value))
        assert type(again) is type(raised.value) and str(again) == str(raised.value), name
        check_kind(again, filename, kind, name + ", unpickled")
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


def test_a_failure_names_its_file_as_the_caller_did(tmp_path):
    # As open() does: bytes for a path given as bytes (a name that is not
    # UTF-8 comes back as it was, not with surrogates), str for str and
    # path objects, and the empty path is named too.
    write_png(tmp_path / "in.png", np.zeros((2, 3), np.uint8))
    missing = os.fsencode(tmp_path) + b"/caf\xe9.png"
    cases = [
        ("bytes, not UTF-8", lambda: velkamo.hull_of_file(missing), missing),
        ("str of the same", lambda: velkamo.hull_of_file(os.fsdecode(missing)), os.fsdecode(missing)),
        ("a path object", lambda: velkamo.hull_of_file(pathlib.Path(os.fsdecode(missing))), os.fsdecode(missing)),
        ("the empty str", lambda: velkamo.hull_of_file(""), ""),
        ("the empty bytes", lambda: velkamo.draw_hull(b"", tmp_path / "out.png"), b""),
        ("bytes output", lambda: velkamo.draw_hull(tmp_path / "in.png", missing + b"/out.png"), missing + b"/out.png"),
        ("str input, bytes output", lambda: velkamo.draw_hull(os.fsdecode(missing), b"out.png"),
         os.fsdecode(missing)),
    ]
    for name, call, filename in cases:
        with pytest.raises(FileNotFoundError) as raised:
            call()
        assert type(raised.value.filename) is type(filename) and raised.value.filename == filename, name
        with pytest.raises(FileNotFoundError) as opened:
            open(filename, "rb")
        assert type(opened.value.filename) is type(raised.value.filename), name
        check_kind(raised.value, filename, FileNotFoundError, name)
        again = pickle.loads(pickle.dumps(raised.value))
        assert again.filename == filename and type(again.filename) is type(filename), name


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc/self/mem")
def test_a_read_error_is_an_oserror_with_the_systems_errno():
    # This process's memory at address 0 cannot be read: EIO, and the
    # system's words for it, where the decoder alone would find no image.
    for path in ("/proc/self/mem", b"/proc/self/mem"):
        with pytest.raises(OSError) as raised:
            velkamo.hull_of_file(path)
        error = raised.value
        assert isinstance(error, velkamo.Error) and not isinstance(error, FileNotFoundError)
        assert (error.errno, error.strerror, error.filename) == (errno.EIO, "Input/output error", path)
        assert str(error) == "stbi error on loading the image:unknown image type"


def test_hull_of_file_failures_are_those_of_the_run(tmp_path):
    for name, input, output, message, filename, kind in run_cases(tmp_path):
        if filename == output:
            continue
        with pytest.raises(velkamo.Error) as raised:
            velkamo.hull_of_file(input)
        assert str(raised.value).startswith(message), name
        check_kind(raised.value, filename, kind, name)


# Run by a user that the permissions hold for (not root, who passes them).
PERMISSION_CHECK = r"""
import errno, os, sys
import velkamo
folder = sys.argv[1]
for call, filename in ((lambda: velkamo.hull_of_file(folder + "/locked.png"), folder + "/locked.png"),
                       (lambda: velkamo.draw_hull(folder + "/good.png", folder + "/shut/out.png"),
                        folder + "/shut/out.png")):
    try:
        call()
    except PermissionError as error:
        assert isinstance(error, velkamo.Error) and error.errno == errno.EACCES, error
        assert error.filename == filename, error.filename
        print("PermissionError", error)
    else:
        raise AssertionError("no PermissionError for " + filename)
"""


def test_files_the_system_refuses_to_us_are_permission_errors():
    # pytest's own folders are for their owner alone: one the user nobody
    # can reach.
    with tempfile.TemporaryDirectory() as folder:
        os.chmod(folder, 0o755)
        check_permissions(pathlib.Path(folder))


def check_permissions(tmp_path):
    write_png(tmp_path / "good.png", np.zeros((3, 3), np.uint8))
    write_png(tmp_path / "locked.png", np.zeros((3, 3), np.uint8))
    (tmp_path / "shut").mkdir()
    os.chmod(tmp_path / "locked.png", 0o200)
    os.chmod(tmp_path / "shut", 0o555)
    # As root, the check runs as the user nobody, whom permissions hold.
    user = 65534 if os.geteuid() == 0 else None
    try:
        # A copy of the package beside the files: the build tree may lie in
        # a folder that the user nobody cannot enter.
        package_folder = tmp_path / "module"
        shutil.copytree(os.path.dirname(os.path.abspath(velkamo.__file__)), package_folder / "velkamo")
        done = subprocess.run([sys.executable, "-c", PERMISSION_CHECK, str(tmp_path)], capture_output=True,
                              timeout=60, user=user, cwd="/", env={**os.environ, "PYTHONPATH": str(package_folder)})
    finally:
        os.chmod(tmp_path / "shut", 0o755)
    assert done.returncode == 0, done.stderr.decode()
    assert done.stdout.decode().splitlines() == ["PermissionError stbi error on loading the image:can't fopen",
                                                 "PermissionError PointLoader::Save: Cannot save image."]
    assert os.listdir(tmp_path / "shut") == []
