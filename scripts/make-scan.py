#!/usr/bin/env python3
"""Writes the scanned page of docs/scans.md: a page of text, set a little
askew as a scanner's feed leaves it, on paper that is not quite white, with
specks of dust all over it, as 8-bit RGB PNG (a colour scan of a
black-and-white page).

    /usr/bin/python3 scripts/make-scan.py examples/scans/scan.png

The same file every time: the words, the skew and the dust come from a
fixed seed. It needs PIL, numpy and the DejaVu fonts (scripts/setup.sh docs).
"""

import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont

WIDTH, HEIGHT = 827, 1169           # an A4 page at 100 dots an inch
SKEW_DEGREES = 2.5                  # counter-clockwise, as the page lay on the glass
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"
BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf"


def words(random, count):
    letters = "etaoinshrdlucmfwypvbgkjqxz"
    weights = np.array([12, 9, 8, 8, 7, 7, 6, 6, 6, 4, 4, 3, 3, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1], float)
    weights /= weights.sum()
    return ["".join(random.choice(list(letters), size=random.integers(1, 10), p=weights)) for _ in range(count)]


def page(random):
    """The text on white, upright."""
    image = Image.new("L", (WIDTH, HEIGHT), 255)
    draw = ImageDraw.Draw(image)
    draw.text((155, 155), "On the extent of things", font=ImageFont.truetype(BOLD, 30), fill=20)
    body = ImageFont.truetype(FONT, 15)
    y = 220
    for paragraph in range(7):
        lines = random.integers(4, 8)
        for line in range(lines):
            text, x = "", 0
            for word in words(random, 40):
                if body.getlength(text + " " + word) > 520:
                    break
                text = (text + " " + word).strip()
            if line == lines - 1:
                text = " ".join(text.split()[: random.integers(3, 8)]) + "."
            draw.text((155, y), text.capitalize(), font=body, fill=int(random.integers(15, 40)))
            y += 21
        y += 15
    return image


def dust(random, pixels):
    """Specks of one to ten pixels, dark and mid grey, anywhere."""
    for _ in range(200):
        cx, cy = random.integers(0, WIDTH), random.integers(0, HEIGHT)
        size = int(random.integers(1, 11))
        for _ in range(size):
            x = min(max(cx + random.integers(-2, 3), 0), WIDTH - 1)
            y = min(max(cy + random.integers(-2, 3), 0), HEIGHT - 1)
            pixels[y, x] = min(pixels[y, x], int(random.integers(30, 160)))


def main():
    random = np.random.default_rng(7)
    upright = page(random)
    askew = upright.rotate(SKEW_DEGREES, resample=Image.BICUBIC, fillcolor=255)
    pixels = np.asarray(askew).astype(np.int32)
    # Paper tone: the lower half a shade darker than the upper, as a lamp
    # that lights the glass unevenly leaves it.
    tone = np.where(np.arange(HEIGHT)[:, None] < HEIGHT // 2, 248, 245)
    pixels = np.minimum(pixels, tone)
    dust(random, pixels)
    # Eight shades below the paper's, as a scanner set to few grey levels
    # writes them: it keeps the file small.
    pixels = np.where(pixels < 240, pixels // 32 * 32 + 16, pixels)
    Image.fromarray(pixels.astype(np.uint8), "L").convert("RGB").save(sys.argv[1], optimize=True)


if __name__ == "__main__":
    main()
