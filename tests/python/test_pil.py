"""PIL images: the hull of the PNG file that PIL saves of the image, as the
tool decodes it (hull_of_file), for every mode taken; PNG files with a
colour key or palette transparency, of every colour type and bit depth, as
PIL opens them against hull_of_file of the same file; the wide modes
refused with the conversion to use."""

import struct
import zlib

import numpy as np
import pytest

import velkamo
from images import _chunk as chunk

Image = pytest.importorskip("PIL.Image")


def drawing(rng: np.random.Generator, height: int = 37, width: int = 53) -> np.ndarray:
    """RGBA: white with sparse dark ink and near-white specks, alpha
    mostly 255 with some 0 and some in between."""
    image = np.full((height, width, 4), 255, np.uint8)
    ink = rng.random((height, width)) < 0.03
    image[ink, :3] = rng.integers(0, 200, (int(ink.sum()), 3))
    specks = rng.random((height, width)) < 0.05
    image[specks, :3] = rng.integers(240, 255, (int(specks.sum()), 3))
    clear = rng.random((height, width)) < 0.1
    image[clear, 3] = 0
    image[rng.random((height, width)) < 0.05, 3] = 128
    return image


def images_of_every_mode(rng: np.random.Generator):
    """(name, PIL image, the image PIL's PNG is saved from) for each mode."""
    rgba = Image.fromarray(drawing(rng), "RGBA")
    rgb = rgba.convert("RGB")
    cases = [
        ("1", rgb.convert("1")),
        ("L", rgb.convert("L")),
        ("LA", rgba.convert("LA")),
        ("RGB", rgb),
        ("RGBA", rgba),
        ("P, adaptive palette", rgb.convert("P", palette=Image.ADAPTIVE, colors=16)),
        ("P, web palette", rgb.convert("P")),
    ]
    # A palette image whose index 0 is transparent (as in a GIF), and one
    # with an alpha for each palette entry.
    indexed = rgb.convert("P", palette=Image.ADAPTIVE, colors=8)
    indexed.info["transparency"] = 0
    cases.append(("P, one transparent index", indexed))
    alphas = indexed.copy()
    alphas.info["transparency"] = bytes([0, 255, 100, 255, 0, 255, 30, 255])
    cases.append(("P, palette alphas", alphas))
    cases.append(("P, RGBA palette", rgba.quantize(colors=12)))
    pa = Image.merge("PA", (indexed.getchannel(0), rgba.getchannel("A")))
    pa.putpalette(indexed.getpalette())
    cases.append(("PA", pa))
    for mode in ("CMYK", "YCbCr"):
        cases.append((mode, rgb.convert(mode)))
    # Colour keys (tRNS) on grey and RGB, on half the ink: those pixels are
    # transparent in the PNG saved.
    colours = np.asarray(rgb).copy()
    colours[(colours < 200).any(axis=2) & (rng.random(colours.shape[:2]) < 0.5)] = (40, 50, 60)
    keyed = Image.fromarray(colours, "RGB")
    keyed.info["transparency"] = (40, 50, 60)
    cases.append(("RGB, colour key", keyed))
    grey = keyed.convert("L")
    grey.info["transparency"] = int(np.asarray(grey)[colours[:, :, 0] == 40][0])
    cases.append(("L, colour key", grey))
    for key in (0, 1):
        black_and_white = rgb.convert("1")
        black_and_white.info["transparency"] = key
        cases.append((f"1, colour key {key}", black_and_white))
    return cases


def saved_as_png(image, path):
    """The PNG PIL saves of the image; for modes that PNG cannot hold (PA,
    CMYK, YCbCr) that of the image velkamo reads them as: PA through its
    palette and alpha (RGBA), the others as their RGB conversion."""
    if image.mode == "PA":
        image = image.convert("RGBA")
    elif image.mode in ("CMYK", "YCbCr"):
        image = image.convert("RGB")
    image.save(path)
    return path


@pytest.mark.parametrize("white, min_alpha", [(255, 0), (250, 0), (255, 1), (245, 200), (0, 0)])
def test_every_mode_gives_the_hull_of_its_png(white, min_alpha, tmp_path):
    rng = np.random.default_rng(white + min_alpha)
    for name, image in images_of_every_mode(rng):
        path = saved_as_png(image, tmp_path / "saved.png")
        expected = velkamo.hull_of_file(path, white=white, min_alpha=min_alpha)
        found = velkamo.hull(image, white=white, min_alpha=min_alpha)
        assert found.points == expected.points, (name, image.mode)
        assert found.corners.tolist() == expected.corners.tolist(), (name, image.mode)


def keyed_png(path, samples: np.ndarray, depth: int, colour_type: int, transparency: bytes,
              palette: bytes = b"") -> None:
    """Writes `samples` (H, W) or (H, W, 3) as a PNG of this bit depth and
    colour type, with a tRNS chunk (and a PLTE before it when given)."""
    height, width = samples.shape[:2]
    rows = samples.reshape(height, -1)
    if depth == 16:
        data = [row.astype(">u2").tobytes() for row in rows]
    else:
        # Samples of fewer than 8 bits are packed from the high bit down.
        data = [np.packbits(np.unpackbits(row.astype(np.uint8)[:, None], axis=1)[:, 8 - depth:]).tobytes()
                for row in rows]
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + (chunk(b"PLTE", palette) if palette else b"")
                   + chunk(b"tRNS", transparency) + chunk(b"IDAT", zlib.compress(b"".join(b"\0" + row for row in data)))
                   + chunk(b"IEND", b""))


def sixteen(*values: int) -> bytes:
    return b"".join(struct.pack(">H", value) for value in values)


# (name, bit depth, colour type, tRNS, palette entries, whether the key
# or the alphas make ink transparent). The samples are random, of few
# values so that every key and index is common (grey: 0 to the depth's
# highest, RGB: 0, 85, 170 and 255, palette: every entry); ink sits where
# the hull's corners are, so that a key changes them.
KEYED_FILES = [
    ("grey, 1 bit, black keyed", 1, 0, sixteen(0), 0, True),
    ("grey, 1 bit, white keyed", 1, 0, sixteen(1), 0, False),
    ("grey, 2 bits", 2, 0, sixteen(1), 0, True),
    ("grey, 2 bits, key beyond the depth", 2, 0, sixteen(6), 0, False),
    ("grey, 4 bits", 4, 0, sixteen(9), 0, True),
    ("grey, 8 bits", 8, 0, sixteen(77), 0, True),
    ("grey, 8 bits, key beyond 255: its low byte counts", 8, 0, sixteen(256 + 77), 0, True),
    ("RGB, 8 bits", 8, 2, sixteen(85, 170, 0), 0, True),
    ("RGB, 8 bits, white keyed", 8, 2, sixteen(255, 255, 255), 0, False),
    ("palette, 1 bit, one index", 1, 3, bytes([255, 0]), 2, True),
    ("palette, 2 bits, alphas", 2, 3, bytes([255, 0, 128]), 4, True),
    ("palette, 4 bits, one index", 4, 3, bytes([255, 255, 0]), 16, True),
    ("palette, 8 bits, alphas", 8, 3, bytes(range(0, 250, 5)), 200, True),
    ("palette, 8 bits, all opaque", 8, 3, bytes([255] * 7), 200, False),
]


@pytest.mark.parametrize("name, depth, colour_type, transparency, entries, keyed_away", KEYED_FILES,
                         ids=[case[0] for case in KEYED_FILES])
def test_a_keyed_png_as_pil_opens_it_gives_the_files_hull(name, depth, colour_type, transparency, entries,
                                                          keyed_away, tmp_path):
    rng = np.random.default_rng(len(name))
    if colour_type == 2:
        samples, white = rng.integers(0, 4, (29, 41, 3)) * 85, 255
    elif colour_type == 0:
        samples, white = rng.integers(0, 1 << depth, (29, 41)), (1 << depth) - 1
    else:
        samples, white = rng.integers(0, entries, (29, 41)), 0
    # Mostly white (entry 0 of a palette), and the four corners ink.
    background = rng.random((29, 41)) < 0.6
    background[[0, 0, -1, -1], [0, -1, 0, -1]] = False
    samples[background] = white
    palette = b""
    if colour_type == 3:
        palette = bytes([255, 255, 255]) + rng.integers(0, 200, 3 * (entries - 1), dtype=np.uint8).tobytes()
    path = tmp_path / "keyed.png"
    keyed_png(path, samples, depth, colour_type, transparency, palette)
    for white_level in (255, 250):
        keyless = velkamo.hull_of_file(path, white=white_level)
        for min_alpha in (0, 1, 128, 255):
            expected = velkamo.hull_of_file(path, white=white_level, min_alpha=min_alpha)
            found = velkamo.hull(Image.open(path), white=white_level, min_alpha=min_alpha)
            label = (name, white_level, min_alpha)
            assert (found.points, found.corners.tolist()) == (expected.points, expected.corners.tolist()), label
            if min_alpha == 255:
                assert (expected.points < keyless.points) == keyed_away, label
            if depth == 8:
                # An 8-bit file that PIL decoded before the call gives the same.
                opened = Image.open(path)
                opened.load()
                assert velkamo.hull(opened, white=white_level, min_alpha=min_alpha).points == expected.points


def test_the_colour_key_of_a_16_bit_png_is_refused_where_alpha_counts(tmp_path):
    # PIL keeps the high bytes of 16-bit samples, and the key is compared
    # with all 16 bits: only the file has them.
    samples = np.random.default_rng(9).integers(0, 4, (12, 15, 3)) * 0x4000 + 0x80
    path = tmp_path / "deep.png"
    keyed_png(path, samples, 16, 2, sixteen(0x4080, 0x80, 0x8080))
    assert velkamo.hull(Image.open(path)).points == velkamo.hull_of_file(path).points
    assert velkamo.hull_of_file(path, min_alpha=1).points < velkamo.hull_of_file(path).points
    with pytest.raises(ValueError, match=r"^hull: the colour key of a 16-bit PNG .* velkamo\.hull_of_file\(path\)"):
        velkamo.hull(Image.open(path), min_alpha=1)


@pytest.mark.parametrize("mode, key, words", [
    ("L", (1, 2, 3), "must be made of ints"),
    ("RGB", 7, "takes info['transparency'] as (red, green, blue)"),
    ("RGB", (1, 2), "takes info['transparency'] as (red, green, blue)"),
    ("RGB", (1.5, 2, 3), "must be made of ints"),
])
def test_a_colour_key_that_is_not_one_is_refused(mode, key, words):
    image = Image.new(mode, (3, 2))
    image.info["transparency"] = key
    with pytest.raises(TypeError) as raised:
        velkamo.hull(image, min_alpha=1)
    assert str(raised.value).startswith("hull: ") and words in str(raised.value)


def test_palette_images_are_not_read_as_their_indices():
    # White is palette index 3 here: as indices every pixel would be a point.
    rng = np.random.default_rng(5)
    rgb = Image.fromarray(drawing(rng)[:, :, :3], "RGB")
    indexed = rgb.convert("P", palette=Image.ADAPTIVE, colors=4)
    colours = np.asarray(indexed.convert("RGB"))
    assert velkamo.hull(indexed).points == int((colours != 255).any(axis=2).sum())
    assert velkamo.hull(indexed).points < np.asarray(indexed).size


def test_transparent_pixels_of_a_palette_logo_are_background_from_min_alpha_one():
    logo = np.zeros((10, 12), np.uint8)    # index 0: black, transparent
    logo[3:6, 4:9] = 1                     # index 1: red ink
    image = Image.fromarray(logo, "P")
    image.putpalette([0, 0, 0, 200, 0, 0] + [255] * 762)
    image.info["transparency"] = 0
    assert velkamo.hull(image).points == 120
    assert velkamo.hull(image, min_alpha=1).points == 15


@pytest.mark.parametrize("mode, words", [
    ("I;16", "numpy.asarray(image) >> 8"),
    ("I", "numpy.asarray(image) scaled to 0..255"),
    ("F", "(numpy.asarray(image) * 255).astype(numpy.uint8)"),
    ("HSV", "image.convert('RGB')"),
])
def test_modes_it_does_not_read_are_refused_with_the_conversion(mode, words):
    image = Image.new(mode, (4, 3))
    with pytest.raises(TypeError) as raised:
        velkamo.hull(image)
    assert str(raised.value).startswith(f"hull: a PIL image of mode {mode} ")
    assert words in str(raised.value)


def test_a_pil_image_is_not_painted():
    with pytest.raises(TypeError, match="a PIL image cannot be painted in place; paint numpy.array"):
        velkamo.draw_outline(Image.new("RGB", (4, 3)))  # type: ignore[arg-type]


def test_the_module_does_not_import_pil():
    import subprocess
    import sys
    code = "import sys, numpy, velkamo; velkamo.hull(numpy.zeros((2, 2), numpy.uint8)); print('PIL' in sys.modules)"
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert done.stdout.strip() == "False", done.stderr
