"""PIL images: the hull of the PNG file that PIL saves of the image, as the
tool decodes it (hull_of_file), for every mode taken; the wide modes
refused with the conversion to use."""

import numpy as np
import pytest

import velkamo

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
