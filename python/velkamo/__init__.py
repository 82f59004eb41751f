"""Velkamo: the convex hull of an image's non-white pixels, as corners.

The hull is found in one streaming pass over the pixels, with no list of
points and no sort, and is exact: its corners are the strict corners of the
convex hull of the non-white pixel centres, clockwise as seen on the image
(y grows downward), the rightmost non-white pixel of the lowest row that has
any last.

White: a colour pixel (RGB, RGBA) is white when red, green and blue are all
255, whatever its alpha; a grey pixel (grey, grey and alpha) when its grey
value is 255. Every other pixel is a point.

Functions
---------
draw_hull(input, output)
    The command-line tool's run on files: decode, hull, paint, save as PNG.
hull(image)
    The hull of a uint8 numpy array, read in place.
draw_outline(image)
    The same, and the outline painted into the array in place.

``python3 -m velkamo INPUT -o OUTPUT`` is the command-line tool itself.
"""

from __future__ import annotations

import os
from typing import NamedTuple, Union

import numpy as np

from . import _velkamo
from ._velkamo import Error, __version__

__all__ = ["Error", "HullResult", "RunResult", "__version__", "draw_hull", "draw_outline", "hull"]

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


class RunResult(NamedTuple):
    """What :func:`draw_hull` found, and how long its stages took.

    Attributes
    ----------
    points : int
        How many pixels are not white (the tool's ``Points`` line).
    corners : numpy.ndarray
        The hull's corners, shape (N, 2), dtype int64, columns x (column) and
        y (row), clockwise on the image, the first not repeated at the end.
        N is the tool's ``Convex Points``.
    load_ticks, hull_ticks, total_ticks : int
        The ``Loading the file``, ``FindHull`` and ``Total ticks`` intervals,
        in raw units of the C library's ``clock()`` (microseconds of processor
        time on Linux).
    """

    points: int
    corners: np.ndarray
    load_ticks: int
    hull_ticks: int
    total_ticks: int


class HullResult(NamedTuple):
    """The hull of an array's non-white pixels.

    Attributes
    ----------
    corners : numpy.ndarray
        Shape (N, 2), dtype int64, columns x (column) and y (row), clockwise
        on the image, the first not repeated at the end.
    points : int
        How many pixels are not white.
    """

    corners: np.ndarray
    points: int


def draw_hull(input: PathLike, output: PathLike) -> RunResult:
    """Run the command-line tool on files: decode, hull, paint, save.

    Decodes the image at `input`, finds the convex hull of its non-white
    pixels, paints the outline in cyan (grey 178 in grey images) and writes
    the result as PNG to `output`, replacing the file whole or leaving it as
    it was. The same pixels and the same counts as
    ``Velkamo INPUT -o OUTPUT``. The work runs without the GIL.

    Parameters
    ----------
    input : str, bytes or os.PathLike
        The image to read, in any format the tool reads (PNG, JPEG, BMP,
        GIF, TGA, PSD, HDR, PIC, PGM/PPM).
    output : str, bytes or os.PathLike
        Where to write the PNG.

    Returns
    -------
    RunResult
        ``points``, ``corners`` (an (N, 2) int64 array of x, y) and the three
        tick intervals.

    Raises
    ------
    velkamo.Error
        With the tool's message: ``stbi error on loading the image:`` and the
        decoder's reason, ``Image file has no pixels``, ``Image file is too
        large`` or ``PointLoader::Save: Cannot save image.``.
    MemoryError
        When memory runs out.

    Examples
    --------
    >>> run = velkamo.draw_hull("examples/sample.png", "hull.png")  # doctest: +SKIP
    >>> run.points, len(run.corners)  # doctest: +SKIP
    (11856, 22)
    """
    return RunResult(*_velkamo.draw_hull(os.fsencode(input), os.fsencode(output)))


def hull(image: np.ndarray) -> HullResult:
    """Find the convex hull of an array's non-white pixels.

    The array is read in place, never copied or written. The scan runs
    without the GIL.

    Parameters
    ----------
    image : numpy.ndarray
        dtype uint8, shape (H, W) for grey or (H, W, C) with C = 1 (grey),
        2 (grey, alpha), 3 (RGB) or 4 (RGBA), at least one pixel. Rows may
        lie anywhere (a slice ``big[y0:y1, x0:x1]`` or a flipped ``a[::-1]``
        is fine), but the channels and pixels of each row must be next to
        each other (not ``a[:, ::2]``, nor a channel order reversed by a view).

    Returns
    -------
    HullResult
        ``corners`` (an (N, 2) int64 array of x, y, clockwise on the image)
        and ``points``, the number of non-white pixels. An all-white image
        has no corners; one non-white pixel gives one corner, pixels on one
        line two.

    Raises
    ------
    TypeError
        When `image` is not a numpy array of dtype uint8.
    ValueError
        When its shape or strides are not the above, or it has no pixel.

    Examples
    --------
    >>> import numpy as np, velkamo
    >>> image = np.full((5, 6, 3), 255, np.uint8)
    >>> image[1:4, 1:5] = 0                      # a black 4 x 3 rectangle
    >>> h = velkamo.hull(image)
    >>> h.corners.tolist(), h.points
    ([[1, 3], [1, 1], [4, 1], [4, 3]], 12)
    """
    return HullResult(*_velkamo.hull(image, False))


def draw_outline(image: np.ndarray) -> HullResult:
    """Find the hull of an array's non-white pixels and paint it in place.

    As :func:`hull`, then the outline is painted into `image` with exactly
    the pixels the command-line tool paints: cyan (0, 255, 255) in colour
    images, grey 178 in grey ones, alpha left as it was.

    Parameters
    ----------
    image : numpy.ndarray
        As for :func:`hull`, and writable.

    Returns
    -------
    HullResult
        The corners and the point count, found before painting.

    Raises
    ------
    TypeError
        When `image` is not a numpy array of dtype uint8.
    ValueError
        When its shape or strides are not those :func:`hull` takes, it has no
        pixel, or it is read-only.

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
    """
    return HullResult(*_velkamo.hull(image, True))
