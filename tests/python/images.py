"""Fixtures for the Python tests: PNG files written and read with the
standard library alone (zlib), random images, and the tests' own exact hull.
"""

from __future__ import annotations

import struct
import zlib

import numpy as np

# PNG colour types by number of components: grey, grey+alpha, RGB, RGBA.
_COLOUR_TYPE = {1: 0, 2: 4, 3: 2, 4: 6}
_COMPONENTS = {value: key for key, value in _COLOUR_TYPE.items()}


def _chunk(kind: bytes, data: bytes) -> bytes:
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def write_png(path, image: np.ndarray) -> None:
    """Writes a uint8 array of shape (H, W) or (H, W, C) as an 8-bit PNG."""
    pixels = image if image.ndim == 3 else image[:, :, None]
    height, width, components = pixels.shape
    rows = b"".join(b"\0" + pixels[row].tobytes() for row in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, _COLOUR_TYPE[components], 0, 0, 0)
    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) + _chunk(b"IDAT", zlib.compress(rows))
                   + _chunk(b"IEND", b""))


def _paeth(a: int, b: int, c: int) -> int:
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def read_png(path) -> np.ndarray:
    """Decodes an 8-bit, non-interlaced PNG into an array of shape (H, W, C)."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, stream = 8, b""
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and interlace == 0
        elif kind == b"IDAT":
            stream += body
        at += 12 + length
    components = _COMPONENTS[colour]
    raw = zlib.decompress(stream)
    stride = width * components
    out = bytearray(height * stride)
    for row in range(height):
        kind = raw[row * (stride + 1)]
        line = raw[row * (stride + 1) + 1:(row + 1) * (stride + 1)]
        up = out[(row - 1) * stride:row * stride] if row else bytes(stride)
        cur = out[row * stride:(row + 1) * stride]
        for i in range(stride):
            left = cur[i - components] if i >= components else 0
            corner = up[i - components] if i >= components else 0
            predictor = (0, left, up[i], (left + up[i]) // 2, _paeth(left, up[i], corner))[kind]
            cur[i] = (line[i] + predictor) & 0xFF
        out[row * stride:(row + 1) * stride] = cur
    return np.frombuffer(bytes(out), np.uint8).reshape(height, width, components)


def random_image(rng: np.random.Generator, height: int, width: int, components: int,
                 density: float) -> np.ndarray:
    """White with about `density` of the pixels made non-white; alpha and the
    other bytes random, 254 among the values that are not white."""
    image = np.full((height, width, components), 255, np.uint8)
    if components in (2, 4):
        image[:, :, -1] = rng.integers(0, 256, (height, width))
    colour = components - 1 if components in (2, 4) else components
    chosen = rng.random((height, width)) < density
    # Each chosen pixel gets one counted byte below 255 (often 254).
    channel = rng.integers(0, colour, (height, width))
    value = np.where(rng.random((height, width)) < 0.5, 254, rng.integers(0, 255, (height, width)))
    rows, columns = np.nonzero(chosen)
    image[rows, columns, channel[rows, columns]] = value[rows, columns]
    return image


def non_white(image: np.ndarray) -> np.ndarray:
    """The pixels that are points: any colour byte (not alpha) below 255."""
    pixels = image if image.ndim == 3 else image[:, :, None]
    colour = pixels.shape[2] - 1 if pixels.shape[2] in (2, 4) else pixels.shape[2]
    return (pixels[:, :, :colour] != 255).any(axis=2)


def exact_hull(mask: np.ndarray) -> list[tuple[int, int]]:
    """The strict corners of the convex hull of the True pixels as (x, y),
    by an integer monotone chain, turning as the tool's corners do (positive
    cross products in image coordinates: clockwise on the image). Starts
    anywhere; compare with same_cycle."""
    rows, columns = np.nonzero(mask)
    points = sorted(set(zip(columns.tolist(), rows.tolist())))
    if len(points) <= 2:
        return points

    def cross(o, a, b):
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])

    lower: list[tuple[int, int]] = []
    upper: list[tuple[int, int]] = []
    for p in points:
        while len(lower) >= 2 and cross(lower[-2], lower[-1], p) <= 0:
            lower.pop()
        lower.append(p)
    for p in reversed(points):
        while len(upper) >= 2 and cross(upper[-2], upper[-1], p) <= 0:
            upper.pop()
        upper.append(p)
    return lower[:-1] + upper[:-1]


def same_cycle(corners: list[tuple[int, int]], reference: list[tuple[int, int]]) -> bool:
    """Whether the corners are the reference's, in the same cyclic order."""
    if len(corners) != len(reference):
        return False
    if len(corners) <= 2:
        return sorted(corners) == sorted(reference)
    if corners[0] not in reference:
        return False
    start = reference.index(corners[0])
    return corners == reference[start:] + reference[:start]
