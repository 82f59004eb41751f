#!/usr/bin/env python3
"""Draws the sample image examples/sample.png: a pen sketch on white paper,
a few strokes in three inks and some specks, the kind of page Velkamo is run
on. Deterministic; needs only Python's standard library."""
import math
import random
import struct
import sys
import zlib

WIDTH, HEIGHT = 960, 600
INKS = [(20, 20, 30), (30, 60, 170), (190, 40, 40)]


def write_png(path, width, height, rgb):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    rows = b"".join(b"\0" + bytes(rgb[y * width * 3:(y + 1) * width * 3]) for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
                  + chunk(b"IEND", b""))


def stamp(rgb, cx, cy, radius, ink):
    for y in range(int(cy - radius), int(cy + radius) + 1):
        for x in range(int(cx - radius), int(cx + radius) + 1):
            if 0 <= x < WIDTH and 0 <= y < HEIGHT and (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius:
                rgb[(y * WIDTH + x) * 3:(y * WIDTH + x) * 3 + 3] = bytes(ink)


def stroke(rgb, points, radius, ink):
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        steps = max(1, int(math.hypot(x1 - x0, y1 - y0)))
        for i in range(steps + 1):
            t = i / steps
            stamp(rgb, x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, radius, ink)


def main(path):
    random.seed(7)
    rgb = bytearray(b"\xff" * (WIDTH * HEIGHT * 3))
    # A spiral.
    stroke(rgb, [(300 + 8 * a * math.cos(a), 250 + 8 * a * math.sin(a)) for a in
                 [i / 10 for i in range(10, 160)]], 2.2, INKS[0])
    # A five-pointed star.
    star = [(640 + (110 if i % 2 == 0 else 45) * math.cos(math.pi / 5 * i - math.pi / 2),
             230 + (110 if i % 2 == 0 else 45) * math.sin(math.pi / 5 * i - math.pi / 2)) for i in range(11)]
    stroke(rgb, star, 2.5, INKS[2])
    # A wave across the lower half.
    stroke(rgb, [(150 + x, 450 + 40 * math.sin(x / 45) + 15 * math.sin(x / 13)) for x in range(0, 620, 4)],
           2.0, INKS[1])
    # Specks of dust and a few dots.
    for _ in range(25):
        stamp(rgb, random.uniform(120, 840), random.uniform(90, 540), random.uniform(0.5, 2.5),
              random.choice(INKS))
    write_png(path, WIDTH, HEIGHT, rgb)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "examples/sample.png")
