"""Velkamo: the convex hull of an image's non-white pixels, as corners.

The hull is found in one streaming pass over the pixels and is exact: its
corners are the strict corners of the convex hull of the points' pixel
centres. The points are neither stored nor sorted: each row gives only its
leftmost and rightmost point, and all that is kept is a working list of the
hull's candidate corners, which becomes the result, an (N, 2) numpy array.
The functions take images, not lists of points. A uint8 array is read in
place; a bool mask or a PIL image is first made a uint8 image of its size.

Corner order: clockwise as seen on the image, with x the column and y the
row growing downward. In the x-right, y-up convention of OpenCV, scipy and
shapely the same sequence is counter-clockwise: its shoelace area is
positive. The corner that comes last is the rightmost point of the lowest
row that has any. No corner is repeated at the end.

Points: a pixel is background when its grey value, or each of its red, green
and blue, is at least `white` (255 by default: only pure white), or, in an
image with alpha, when its alpha is below `min_alpha` (0 by default: alpha
not looked at). Every other pixel is a point. In a bool mask, True is a
point. Dust: with `min_speck` above 1, points that belong to an 8-connected
group (touching at a side or a corner) of fewer than `min_speck` points are
background too, masks included (0 by default: every point kept).

Functions
---------
draw_hull(input, output, *, white=255, min_alpha=0, min_speck=0)
    The command-line tool's run on files: decode, hull, paint, save as PNG.
hull_of_file(path, *, white=255, min_alpha=0, min_speck=0)
    The hull of an image file, nothing written.
hull(image, *, white=255, min_alpha=0, min_speck=0)
    The hull of a uint8 array (read in place), a bool mask or a PIL image.
draw_outline(image, *, white=255, min_alpha=0, min_speck=0, color=None)
    The hull of a uint8 array, and the outline painted into it in place.
measures(corners)
    A hull's area, perimeter, box and least rotated rectangle, from any
    (N, 2) corner array; also ``.area``, ``.perimeter``, ``.box`` and
    ``.rect`` of every result.

``python3 -m velkamo INPUT -o OUTPUT`` is the command-line tool itself.
"""

from __future__ import annotations

import operator
import os
from typing import Any, NamedTuple, Optional, Protocol, Tuple, TypeGuard, Union

import numpy as np
import numpy.typing as npt

from . import _velkamo
from ._errors import Error, _IsADirectoryError, _FileNotFoundError, _OSError, _PermissionError  # noqa: F401 (pickling)
from ._velkamo import __version__

__all__ = ["Error", "HullResult", "Measures", "Rect", "RunResult", "__version__", "draw_hull", "draw_outline", "hull",
           "hull_of_file", "measures"]

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


class PilImage(Protocol):
    """What :func:`hull` uses of a PIL image (``PIL.Image.Image``)."""

    @property
    def mode(self) -> str: ...

    @property
    def info(self) -> dict[str, Any]: ...

    def getpalette(self) -> Optional[list[int]]: ...

    def convert(self, mode: str) -> Any: ...


#: What :func:`hull` takes: a uint8 image, a bool mask or a PIL image. (Any
#: object that numpy.asarray makes a uint8 or bool array of is taken too.)
Image = Union[npt.NDArray[np.uint8], npt.NDArray[np.bool_], PilImage]

#: The outline's paint: (red, green, blue), or one grey value.
Color = Union[int, Tuple[int, int, int]]


class Rect(NamedTuple):
    """The rectangle of least area around a hull's corners.

    Attributes
    ----------
    corners : numpy.ndarray
        Shape (4, 2), dtype float64, x and y: the corner that is top left
        once the rectangle is turned level by `angle`, then top right,
        bottom right, bottom left, clockwise on the image as the hull's
        corners run (for corners given the other way round: top left, bottom
        left, bottom right, top right).
    width, height : float
        The side at `angle`, nearer to horizontal, and the other.
    angle : float
        Degrees in (-45, 45]: from the x axis to the `width` side, turning
        clockwise on the image (y down). OpenCV's ``minAreaRect`` gives the
        same rectangle with an angle in (0, 90] measured the same way; above
        45 it is this angle plus 90, with width and height swapped. To
        deskew, pass it as it is to ``PIL.Image.Image.rotate(angle)`` or
        ``cv2.getRotationMatrix2D(centre, angle, 1)``.
    """

    corners: npt.NDArray[np.float64]
    width: float
    height: float
    angle: float


class Measures(NamedTuple):
    """A hull's measures, in pixels (see :func:`measures`).

    Attributes
    ----------
    area : float
        Shoelace area in square pixels, exact; 0.0 below three corners.
    perimeter : float
        Length of the closed outline; twice the distance for two corners,
        0.0 for one or none.
    box : tuple of int or None
        ``(xmin, ymin, xmax, ymax)`` of the corners, both ends included as
        pixels; None without corners.
    rect : Rect or None
        The rectangle of least area around the corners; None without
        corners.
    """

    area: float
    perimeter: float
    box: Optional[Tuple[int, int, int, int]]
    rect: Optional[Rect]


class HullResult(NamedTuple):
    """The hull of an image's points.

    Attributes
    ----------
    corners : numpy.ndarray
        Shape (N, 2), dtype int64, columns x (column) and y (row); clockwise
        on the image with y down (counter-clockwise with y up, as OpenCV,
        scipy and shapely count: a positive shoelace area), the rightmost
        point of the lowest row with any last, the first not repeated at the
        end. N is 0 without points, 1 for a single point, 2 when all points
        lie on one line.
    points : int
        How many pixels are points (not background).
    area, perimeter, box, rect
        The hull's measures, computed from the corners when asked for: see
        :func:`measures`.
    """

    corners: npt.NDArray[np.int64]
    points: int

    @property
    def area(self) -> float:
        """Shoelace area of the hull in square pixels (see :func:`measures`)."""
        return measures(self.corners).area

    @property
    def perimeter(self) -> float:
        """Length of the hull's closed outline (see :func:`measures`)."""
        return measures(self.corners).perimeter

    @property
    def box(self) -> Optional[Tuple[int, int, int, int]]:
        """``(xmin, ymin, xmax, ymax)`` of the corners, None without any."""
        return measures(self.corners).box

    @property
    def rect(self) -> Optional[Rect]:
        """The rectangle of least area around the hull, None without corners."""
        return measures(self.corners).rect


class RunResult(NamedTuple):
    """What :func:`draw_hull` found, and how long its stages took.

    Attributes
    ----------
    corners : numpy.ndarray
        As :attr:`HullResult.corners`; N is the tool's ``Convex Points``.
    points : int
        How many pixels are points (the tool's ``Points`` line).
    load_ticks, hull_ticks, total_ticks : int
        The tool's ``Loading the file``, ``FindHull`` and ``Total ticks``
        figures, in raw units of the C library's ``clock()`` (processor time
        of the whole process, microseconds on Linux).
    load_seconds, hull_seconds, total_seconds : float
        This run's own stage times: wall-clock seconds on the calling
        thread, for decoding, for the hull, and from the start to after the
        save. Other threads' work is not in them.
    area, perimeter, box, rect
        As :attr:`HullResult.area` and the others.
    """

    corners: npt.NDArray[np.int64]
    points: int
    load_ticks: int
    hull_ticks: int
    total_ticks: int
    load_seconds: float
    hull_seconds: float
    total_seconds: float

    # The same measures as HullResult's.

    @property
    def area(self) -> float:
        """As :attr:`HullResult.area`."""
        return measures(self.corners).area

    @property
    def perimeter(self) -> float:
        """As :attr:`HullResult.perimeter`."""
        return measures(self.corners).perimeter

    @property
    def box(self) -> Optional[Tuple[int, int, int, int]]:
        """As :attr:`HullResult.box`."""
        return measures(self.corners).box

    @property
    def rect(self) -> Optional[Rect]:
        """As :attr:`HullResult.rect`."""
        return measures(self.corners).rect


def _level(function: str, name: str, value: int) -> int:
    """An option's value, checked to be a whole number from 0 to 255."""
    if isinstance(value, bool):
        raise TypeError(f"{function}: {name} must be an int from 0 to 255, got {value!r}")
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{function}: {name} must be an int from 0 to 255, got {type(value).__name__}") from None
    if not 0 <= number <= 255:
        raise ValueError(f"{function}: {name} must be 0 to 255, got {number}")
    return number


def _speck(function: str, value: int) -> int:
    """min_speck, checked to be a whole number from 0 to the library's limit."""
    limit = _velkamo.MAX_MIN_SPECK
    if isinstance(value, bool):
        raise TypeError(f"{function}: min_speck must be an int from 0 to {limit}, got {value!r}")
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{function}: min_speck must be an int from 0 to {limit}, "
                        f"got {type(value).__name__}") from None
    if not 0 <= number <= limit:
        raise ValueError(f"{function}: min_speck must be 0 to {limit}, got {number}")
    return number


def _is_pil_image(image: object) -> TypeGuard[PilImage]:
    return all(hasattr(image, name) for name in ("mode", "getpalette", "convert", "info"))


# PIL modes of more than 8 bits a channel, and the conversion to suggest.
_WIDE_MODES = {
    "I;16": "numpy.asarray(image) >> 8 (then .astype(numpy.uint8))",
    "I;16B": "numpy.asarray(image) >> 8 (then .astype(numpy.uint8))",
    "I;16L": "numpy.asarray(image) >> 8 (then .astype(numpy.uint8))",
    "I;16N": "numpy.asarray(image) >> 8 (then .astype(numpy.uint8))",
    "I": "numpy.asarray(image) scaled to 0..255, e.g. (a >> 8).astype(numpy.uint8) for 16-bit values",
    "F": "(numpy.asarray(image) * 255).astype(numpy.uint8) for values in 0..1",
}


# What the tool's decoder multiplies a grey sample of 1, 2 or 4 bits by to
# make it 0 to 255, by the raw mode PIL decodes such a PNG's pixels with.
_GREY_SCALE = {"1": 0xFF, "L;2": 0x55, "L;4": 0x11}


def _png_raw_mode(image: PilImage) -> Optional[str]:
    """The raw mode of the PNG file that PIL opened `image` from ("L;2",
    "RGB;16B", ...), while PIL has not decoded its pixels yet: its tile
    names it. None for any other image, and once the pixels are decoded."""
    if getattr(image, "format", None) != "PNG":
        return None
    tile = getattr(image, "tile", None)
    if not tile or len(tile[0]) < 4:
        return None
    raw_mode = tile[0][3]
    if isinstance(raw_mode, tuple) and raw_mode:
        raw_mode = raw_mode[0]
    return raw_mode if isinstance(raw_mode, str) else None


def _key_numbers(key: object, count: int, function: str) -> list[int]:
    """PIL's info["transparency"] of a grey (`count` 1) or RGB (3) image as
    ints: one int, or (red, green, blue)."""
    values = [key] if count == 1 else key
    if not isinstance(values, (tuple, list)) or len(values) != count:
        raise TypeError(f"{function}: a PIL image of mode RGB takes info['transparency'] as "
                        f"(red, green, blue), got {key!r}")
    try:
        return [operator.index(value) for value in values]
    except TypeError:
        raise TypeError(f"{function}: a PIL image's info['transparency'] must be made of ints, "
                        f"got {key!r}") from None


def _key_sample(number: int, scale: int) -> int:
    """A colour key's sample as the tool's decoder compares it with the
    8-bit pixels: PIL writes it into tRNS in 16 bits (clamped to 0..65535),
    of which the decoder takes the low byte, times the grey scale of 1, 2
    and 4 bits, kept in a byte."""
    return ((min(65535, max(0, number)) & 255) * scale) & 255


def _keyed_pixels(image: PilImage, min_alpha: int, function: str) -> npt.NDArray[np.uint8]:
    """A mode 1, L or RGB image as the tool decodes a PNG of it with its
    colour key (tRNS, PIL's info["transparency"]): grey or RGB with an alpha
    added, 0 where a pixel is the key and 255 elsewhere. Without a key, or
    with min_alpha 0 (alpha not looked at), grey or RGB alone."""
    key = image.info.get("transparency")
    if key is None or min_alpha == 0:
        return np.asarray(image.convert("L") if image.mode == "1" else image)
    # PIL forgets the file's raw mode once it decodes the pixels.
    raw_mode = _png_raw_mode(image)
    pixels = np.asarray(image.convert("L") if image.mode == "1" else image)
    if image.mode == "RGB":
        numbers = _key_numbers(key, 3, function)
        if raw_mode == "RGB;16B" or max(numbers) > 255:
            # The decoder compares the key with the file's 16-bit samples,
            # of which PIL keeps only the high bytes.
            raise ValueError(f"{function}: the colour key of a 16-bit PNG is a 16-bit colour, which "
                             "PIL's 8-bit pixels cannot be compared with; take velkamo.hull_of_file(path) "
                             "of the file, or min_alpha=0")
        keyed = (pixels == np.array([_key_sample(number, 1) for number in numbers], np.uint8)).all(axis=2)
        colours = pixels
    else:
        # Mode 1 is always a PNG of 1 bit; L may be of 2 or 4 bits, whose
        # pixels PIL scales to 0..255 while the key stays in the file's units.
        scale = _GREY_SCALE["1"] if image.mode == "1" else _GREY_SCALE.get(raw_mode or "", 1)
        keyed = pixels == _key_sample(_key_numbers(key, 1, function)[0], scale)
        colours = pixels[:, :, None]
    alpha = np.where(keyed, np.uint8(0), np.uint8(255))
    return np.concatenate([colours, alpha[:, :, None]], axis=2)


def _pil_pixels(image: PilImage, function: str, min_alpha: int) -> npt.NDArray[np.uint8]:
    """The pixels of the PNG file that PIL would save `image` as, as the
    tool's decoder gives them: palettes expanded to RGB, or RGBA when the
    image has transparency; a colour key on grey or RGB as an alpha; mode 1
    as grey 0 and 255; CMYK and YCbCr as their RGB conversion. A PNG that
    PIL opened and has not decoded yet gives the pixels of that file."""
    mode = image.mode
    if mode in ("1", "L", "RGB"):
        return _keyed_pixels(image, min_alpha, function)
    if mode in ("LA", "RGBA"):
        return np.asarray(image)
    if mode == "P":
        palette_mode = getattr(getattr(image, "palette", None), "mode", "RGB")
        transparent = "transparency" in image.info or palette_mode == "RGBA"
        return np.asarray(image.convert("RGBA" if transparent else "RGB"))
    if mode == "PA":
        return np.asarray(image.convert("RGBA"))
    if mode in ("CMYK", "YCbCr"):
        return np.asarray(image.convert("RGB"))
    if mode in _WIDE_MODES:
        raise TypeError(f"{function}: a PIL image of mode {mode} has more than 8 bits a channel; "
                        f"convert it to uint8 first: {_WIDE_MODES[mode]}")
    raise TypeError(f"{function}: a PIL image of mode {mode} is not read; "
                    "convert it first with image.convert('RGB') or image.convert('RGBA')")


def _dtype_advice(function: str, image: object, array: npt.NDArray[Any]) -> str:
    """The TypeError message for an array of a dtype other than uint8 or
    bool, naming the conversion to use."""
    kind, size = array.dtype.kind, array.dtype.itemsize
    if kind == "O" and array.ndim == 0:
        return (f"{function}: expected a uint8 image, a bool mask or a PIL image, "
                f"got {type(image).__name__}")
    got = f"{function}: expected an array of dtype uint8 (or bool for a mask), got dtype {array.dtype}"
    if kind == "f":
        return got + "; for values in 0..1 use (a * 255).astype(np.uint8)"
    if kind == "u" and size == 2:
        return got + "; for 16-bit values use (a >> 8).astype(np.uint8)"
    if kind in "iu":
        return got + "; for values in 0..255 use a.astype(np.uint8)"
    return got


def _pixels(image: object, function: str, min_alpha: int = 0) -> tuple[npt.NDArray[np.uint8], bool]:
    """`image` as a uint8 array the extension reads, and whether it was a
    mask: arrays of uint8 as they are (no copy), a bool mask as grey 0 (True,
    a point) and 255, a PIL image as the tool would decode its PNG."""
    if _is_pil_image(image):
        return _pil_pixels(image, function, min_alpha), False
    array = np.asarray(image)
    if array.dtype == np.bool_:
        if array.ndim != 2:
            raise ValueError(f"{function}: expected a mask (a bool array) of shape (H, W), got shape {array.shape}")
        return np.where(array, np.uint8(0), np.uint8(255)), True
    if array.dtype.kind == "u" and array.dtype.itemsize == 1:
        return array, False
    raise TypeError(_dtype_advice(function, image, array))


def draw_hull(input: PathLike, output: PathLike, *, white: int = 255, min_alpha: int = 0,
              min_speck: int = 0) -> RunResult:
    """Run the command-line tool on files: decode, hull, paint, save.

    Decodes the image at `input`, finds the convex hull of its points,
    paints the outline in cyan (grey 178 in grey images) and writes the
    result as PNG to `output`, replacing the file whole or leaving it as it
    was. With the default options, the same pixels and the same counts as
    ``Velkamo INPUT -o OUTPUT``. The work runs without the GIL; Ctrl-C ends
    it with KeyboardInterrupt and no output file.

    Parameters
    ----------
    input : str, bytes or os.PathLike
        The image to read, in any format the tool reads (PNG, JPEG, BMP,
        GIF, TGA, PSD, HDR, PIC, PGM/PPM).
    output : str, bytes or os.PathLike
        Where to write the PNG.
    white : int, optional
        0 to 255: a pixel whose grey value, or each of red, green and blue,
        is at least this is background (255: only pure white).
    min_alpha : int, optional
        0 to 255: a pixel of an image with alpha whose alpha is below this
        is background (0: alpha not looked at).
    min_speck : int, optional
        0 to 1048576: the points of an 8-connected group
        of fewer points than this are background, neither counted nor in
        the hull (0 and 1: every point kept; 20 leaves out a scan's dust).

    Returns
    -------
    RunResult
        ``corners`` (an (N, 2) int64 array of x, y), ``points``, the tool's
        three tick figures and this run's stage times in seconds.

    Raises
    ------
    velkamo.Error
        With the tool's message: ``stbi error on loading the image:`` and the
        decoder's reason, ``Image file has no pixels``, ``Image file is too
        large`` or ``PointLoader::Save: Cannot save image.``, and
        ``filename``. A file the system refused to open or to save is also a
        FileNotFoundError, PermissionError, IsADirectoryError or OSError.
    TypeError, ValueError
        When `white` or `min_alpha` is not an int from 0 to 255, `min_speck`
        not one from 0 to 1048576, or a path holds a NUL byte.
    KeyboardInterrupt
        On Ctrl-C, within 0.2 s.
    MemoryError
        When memory runs out.

    Examples
    --------
    >>> run = velkamo.draw_hull("examples/sample.png", "hull.png")  # doctest: +SKIP
    >>> len(run.corners), run.points  # doctest: +SKIP
    (22, 11856)
    """
    return RunResult(*_velkamo.draw_hull(os.fspath(input), os.fspath(output),
                                         _level("draw_hull", "white", white),
                                         _level("draw_hull", "min_alpha", min_alpha),
                                         _speck("draw_hull", min_speck)))


def hull_of_file(path: PathLike, *, white: int = 255, min_alpha: int = 0, min_speck: int = 0) -> HullResult:
    """Find the hull of an image file's points, writing nothing.

    The file is decoded with the tool's decoder, as :func:`draw_hull` does.
    The work runs without the GIL; Ctrl-C ends it with KeyboardInterrupt.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The image to read, in any format :func:`draw_hull` reads.
    white, min_alpha, min_speck : int, optional
        The background rule, as for :func:`draw_hull`.

    Returns
    -------
    HullResult
        ``corners`` and ``points``, as :func:`draw_hull` finds them.

    Raises
    ------
    velkamo.Error
        With the tool's loading messages and ``filename``; a file the system
        refused to open is also a FileNotFoundError, PermissionError,
        IsADirectoryError or OSError.
    TypeError, ValueError
        When an option is not an int in its range, or the path holds a NUL
        byte.

    Examples
    --------
    >>> found = velkamo.hull_of_file("examples/sample.png")  # doctest: +SKIP
    >>> found.corners[-1].tolist(), found.points  # doctest: +SKIP
    ([501, 506], 11856)
    """
    return HullResult(*_velkamo.hull_of_file(os.fspath(path), _level("hull_of_file", "white", white),
                                             _level("hull_of_file", "min_alpha", min_alpha),
                                             _speck("hull_of_file", min_speck)))


def hull(image: Image, *, white: int = 255, min_alpha: int = 0, min_speck: int = 0) -> HullResult:
    """Find the convex hull of an image's points.

    A uint8 array is read in place, never copied or written; the scan runs
    without the GIL and Ctrl-C ends it with KeyboardInterrupt.

    Parameters
    ----------
    image : numpy.ndarray, PIL image or array-like
        One of:

        - dtype uint8, shape (H, W) for grey or (H, W, C) with C = 1 (grey),
          2 (grey, alpha), 3 (RGB) or 4 (RGBA). Rows may lie anywhere (a
          slice ``big[y0:y1, x0:x1]`` or a flipped ``a[::-1]`` is fine), but
          the channels and pixels of each row must be next to each other
          (not ``a[:, ::2]``, nor a channel order reversed by a view). For
          BGR arrays (OpenCV) the rule is the same: it treats the three
          colours alike.
        - dtype bool, shape (H, W): a mask, True is a point (`white` and
          `min_alpha` do not apply).
        - a PIL image: the hull of the PNG file PIL would save it as. Modes
          1, L, LA, RGB, RGBA as they are (1 as black and white), the colour
          key of 1, L and RGB (``info["transparency"]``) as the tool's
          decoder takes a PNG's tRNS, P and PA through their palette and
          transparency, CMYK and YCbCr through their RGB conversion. A PNG
          as ``PIL.Image.open`` gives it, its pixels not decoded yet, gives
          the hull of that file, also for grey of 2 or 4 bits, whose key PIL
          keeps in the file's units. Modes of more than 8 bits (I;16, I, F)
          are refused, and so is the key of a 16-bit RGB PNG where alpha
          counts (`min_alpha` 1 or more): PIL keeps 8 of its bits, and
          :func:`hull_of_file` of the file has them all.
        - anything else numpy.asarray makes one of the arrays above of.

        An image with no pixel (H or W zero) has an empty hull.
    white : int, optional
        0 to 255: a pixel whose grey value, or each of red, green and blue,
        is at least this is background (255: only pure white; 250 also takes
        the near white of a JPEG's background).
    min_alpha : int, optional
        0 to 255: a pixel of an image with alpha whose alpha is below this
        is background (0: alpha not looked at; 1 makes fully transparent
        pixels background).
    min_speck : int, optional
        0 to 1048576: the points of an 8-connected group
        (pixels touching at a side or a corner) of fewer points than this
        are background, in a mask too (0 and 1: every point kept). Found in
        the same one pass over the rows, holding a few rows and the groups
        still open, never a label array of the image's size.

    Returns
    -------
    HullResult
        ``corners`` (an (N, 2) int64 array of x, y, clockwise on the image)
        and ``points``, the number of points. An image without points has no
        corners; one point gives one corner, points on one line two.

    Raises
    ------
    TypeError
        When `image` is not one of the above; for other dtypes the message
        names the conversion to use. When an option is not an int, or a
        PIL image's ``info["transparency"]`` is not a key of its mode.
    ValueError
        When the array's shape or strides are not the above, an option is
        not in its range, or a 16-bit PNG's colour key counts.

    Examples
    --------
    >>> import numpy as np, velkamo
    >>> image = np.full((5, 6, 3), 255, np.uint8)
    >>> image[1:4, 1:5] = 0                      # a black 4 x 3 rectangle
    >>> h = velkamo.hull(image)
    >>> h.corners.tolist(), h.points
    ([[1, 3], [1, 1], [4, 1], [4, 3]], 12)
    >>> image[0, 0] = 252                        # near white
    >>> velkamo.hull(image, white=250).points
    12
    >>> velkamo.hull(image[:, :, 0] == 0).points  # a mask
    12
    >>> dusty = np.full((5, 8), 255, np.uint8)
    >>> dusty[1:4, 1:4] = 0                      # a 3 x 3 square
    >>> dusty[2, 6] = 0                          # and a speck of one pixel
    >>> velkamo.hull(dusty).points, velkamo.hull(dusty, min_speck=2).points
    (10, 9)
    """
    white = _level("hull", "white", white)
    min_alpha = _level("hull", "min_alpha", min_alpha)
    min_speck = _speck("hull", min_speck)
    pixels, mask = _pixels(image, "hull", min_alpha)
    if mask:
        # True is a point whatever the colour options; specks still go.
        white, min_alpha = 255, 0
    return HullResult(*_velkamo.hull(pixels, white, min_alpha, min_speck))


def _paint(color: Optional[Color]) -> tuple[int, int, int, int]:
    """(red, green, blue, grey) for the library: a colour's grey is the one
    the tool's decoder gives it, (77 r + 150 g + 29 b) / 256, so the default
    cyan is grey 178; a grey value paints colour images in that grey."""
    if color is None:
        color = (0, 255, 255)
    if isinstance(color, (tuple, list)):
        if len(color) != 3:
            raise ValueError(f"draw_outline: color must be (red, green, blue) or one grey value, got {color!r}")
        red, green, blue = (_level("draw_outline", "color", value) for value in color)
        return red, green, blue, (77 * red + 150 * green + 29 * blue) >> 8
    grey = _level("draw_outline", "color", color)
    return grey, grey, grey, grey


def draw_outline(image: npt.NDArray[np.uint8], *, white: int = 255, min_alpha: int = 0, min_speck: int = 0,
                 color: Optional[Color] = None) -> HullResult:
    """Find the hull of an array's points and paint it in place.

    As :func:`hull`, then the outline is painted into `image` with exactly
    the pixels the command-line tool paints, alpha left as it was.

    Parameters
    ----------
    image : numpy.ndarray
        A uint8 array as for :func:`hull` (or an object that numpy.asarray
        makes a view of, such as a memoryview), writable. Masks and PIL
        images cannot be painted in place: paint ``numpy.array(pil_image)``.
    white, min_alpha, min_speck : int, optional
        The background rule, as for :func:`hull`.
    color : (int, int, int) or int, optional
        The paint, in the array's own channel order: (red, green, blue) for
        RGB (OpenCV's BGR arrays take (blue, green, red), so cyan is
        ``(255, 255, 0)``), or one grey value. Grey images take a colour's
        grey, (77 r + 150 g + 29 b) / 256; colour images take a grey value
        as that grey. Default: the tool's cyan (0, 255, 255), grey 178.

    Returns
    -------
    HullResult
        The corners and the point count, found before painting.

    Raises
    ------
    TypeError
        When `image` is not a uint8 array (the message names the conversion
        for other dtypes), or `color` or an option is not made of ints.
    ValueError
        When its shape or strides are not those :func:`hull` takes, it is
        read-only, or a value is not from 0 to 255.

    Examples
    --------
    >>> import numpy as np, velkamo
    >>> image = np.full((4, 5), 255, np.uint8)
    >>> image[1, 1] = image[2, 3] = 0
    >>> velkamo.draw_outline(image).corners.tolist()
    [[1, 1], [3, 2]]
    >>> image
    array([[255, 255, 255, 255, 255],
           [255, 178, 178, 255, 255],
           [255, 255, 255, 178, 255],
           [255, 255, 255, 255, 255]], dtype=uint8)
    >>> bgr = np.full((3, 3, 3), 255, np.uint8)
    >>> bgr[1, 1] = 0
    >>> velkamo.draw_outline(bgr, color=(255, 255, 0)).points, bgr[1, 1].tolist()
    (1, [255, 255, 0])
    """
    if _is_pil_image(image):
        raise TypeError("draw_outline: a PIL image cannot be painted in place; paint numpy.array(image) "
                        "and make an image of it with PIL.Image.fromarray")
    array = np.asarray(image)
    if array.dtype == np.bool_:
        raise TypeError("draw_outline: a mask (bool array) has no colours to paint; paint a uint8 image, "
                        "or take velkamo.hull(mask) for the corners")
    pixels, _ = _pixels(array, "draw_outline")
    return HullResult(*_velkamo.draw_outline(pixels, _level("draw_outline", "white", white),
                                             _level("draw_outline", "min_alpha", min_alpha),
                                             _speck("draw_outline", min_speck), *_paint(color)))


def measures(corners: Union[npt.ArrayLike, HullResult, RunResult]) -> Measures:
    """A hull's measures: its area, perimeter, box and least rotated rectangle.

    Parameters
    ----------
    corners : array-like or a result
        Shape (N, 2) (or empty), x and y as whole numbers within 32 bits:
        the ``corners`` of :func:`hull` and the others (a result itself
        stands for its corners), an OpenCV contour reshaped to (N, 2), or
        a list of pairs. They are taken as a convex polygon's corners in
        the order of its outline, either way round, the first not repeated
        at the end; points on an edge and repeated corners do no harm. A
        polygon that is not convex gets its own area, perimeter and box,
        and a rectangle around it that need not be the least.

    Returns
    -------
    Measures
        ``area``: the shoelace area in square pixels, of the polygon
        through the corners' pixel centres (not a count of pixels); exact,
        as twice it is a whole number; 0.0 below three corners.
        ``perimeter``: the length of the closed outline, the edge back to
        the first corner included: twice the distance for two corners, 0.0
        for one or none. ``box``: ``(xmin, ymin, xmax, ymax)``, both ends
        included as pixels (``xmax - xmin + 1`` columns), as shapely's
        ``bounds``; None without corners. ``rect``: the rectangle of least
        area around the corners, by rotating calipers over the hull's edges
        (see :class:`Rect` for its angle and corners); corners on one line
        give a rectangle of zero height or width along it, one corner one of
        zero size at it; None without corners.

    Raises
    ------
    TypeError
        When the corners are not numbers (or are bools).
    ValueError
        When their shape is not (N, 2), or a coordinate is not a whole
        number within 32 bits.

    Examples
    --------
    >>> import numpy as np, velkamo
    >>> image = np.full((40, 60), 255, np.uint8)
    >>> image[10:30, 5:45] = 0                  # a black 40 x 20 rectangle
    >>> h = velkamo.hull(image)
    >>> h.area, h.perimeter, h.box              # between the pixel centres
    (741.0, 116.0, (5, 10, 44, 29))
    >>> r = velkamo.measures([[0, 0], [4, 2], [3, 4], [-1, 2]]).rect
    >>> round(r.angle, 3), round(r.width ** 2), round(r.height ** 2), r.corners[0].tolist()
    (26.565, 20, 5, [0.0, 0.0])
    """
    if isinstance(corners, (HullResult, RunResult)):
        corners = corners.corners
    array = np.asarray(corners)
    if array.size == 0 and array.ndim <= 2 and (array.ndim < 2 or array.shape[1] in (0, 2)):
        array = np.zeros((0, 2), np.int32)
    if array.dtype == np.bool_ or array.dtype.kind not in "iuf":
        raise TypeError(f"measures: corners must be numbers, got dtype {array.dtype}")
    if array.ndim != 2 or array.shape[1] != 2:
        raise ValueError(f"measures: corners must have the shape (N, 2), got {array.shape}")
    low, high = np.iinfo(np.int32).min, np.iinfo(np.int32).max
    if array.size and (array.min() < low or array.max() > high):
        raise ValueError(f"measures: corners must lie within 32 bits, {low} to {high}")
    if array.dtype.kind == "f" and not np.array_equal(array, np.trunc(array)):
        raise ValueError("measures: corners must be whole numbers")
    area, perimeter, box, rect_corners, width, height, angle = _velkamo.measures(
        np.ascontiguousarray(array, dtype=np.int32))
    if len(array) == 0:
        return Measures(area, perimeter, None, None)
    return Measures(area, perimeter, box, Rect(rect_corners, width, height, angle))
