#!/usr/bin/env python3
"""Times the WebAssembly module (velkamo.mjs under Node) against the native
library (the Python module of a native build, which reads a numpy array in
place and calls the same library), side by side: each round runs the
module's calls in a Node process, then the native calls in this process,
and the ratio is taken round by round.

- hull: a 4000 x 3000 RGBA buffer of a drawing on white, in memory, read
  where it is: natively by velkamo.hull, in the module from an image of
  createImage; and the module's hull of a JavaScript buffer, which it
  copies into its memory first (the copy is timed apart too);
- drawHull: the same drawing as an RGB PNG file of 12 MP, decoded, outlined
  and saved as PNG: in the module to its in-memory file system, copied out
  as bytes; natively to a file on /dev/shm, so that no disk's flush is
  timed on one side only.

Prints a Markdown table of medians and ratios and writes it to OUT/web.md.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
import zlib
from pathlib import Path

import numpy as np

WIDTH, HEIGHT = 4000, 3000


def drawing(width, height):
    """Dark strokes on white: lines, a ring, specks, as a scan of a sketch has."""
    image = np.full((height, width, 4), 255, np.uint8)
    rng = np.random.default_rng(7)
    y, x = np.mgrid[0:height, 0:width]
    ring = np.abs(np.hypot(x - width * 0.4, y - height * 0.5) - height * 0.3) < 3
    stroke = np.abs((y - height * 0.2) - 0.3 * (x - width * 0.1)) < 2
    stroke &= (x > width * 0.1) & (x < width * 0.9)
    mask = ring | stroke
    image[mask, :3] = (20, 20, 60)
    specks = rng.integers(0, [height, width], size=(400, 2))
    image[specks[:, 0], specks[:, 1], :3] = 90
    return image


def write_png(path, rgb):
    height, width, _ = rgb.shape
    raw = np.zeros((height, width * 3 + 1), np.uint8)
    raw[:, 1:] = rgb.reshape(height, width * 3)

    def chunk(kind, body):
        data = kind + body
        return len(body).to_bytes(4, "big") + data + zlib.crc32(data).to_bytes(4, "big")

    header = width.to_bytes(4, "big") + height.to_bytes(4, "big") + bytes([8, 2, 0, 0, 0])
    Path(path).write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                           chunk(b"IDAT", zlib.compress(raw.tobytes(), 6)) + chunk(b"IEND", b""))


def native_times(velkamo, image, png, calls):
    hull, draw = [], []
    with tempfile.TemporaryDirectory(dir="/dev/shm" if os.path.isdir("/dev/shm") else None) as folder:
        output = os.path.join(folder, "out.png")
        velkamo.hull(image)
        velkamo.draw_hull(png, output)
        for _ in range(calls):
            start = time.perf_counter()
            velkamo.hull(image)
            hull.append(time.perf_counter() - start)
        for _ in range(calls):
            start = time.perf_counter()
            velkamo.draw_hull(png, output)
            draw.append(time.perf_counter() - start)
    return hull, draw


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--web", default="build/web", help="the module's folder")
    parser.add_argument("--native", default="build/gcc", help="a native build with the Python module")
    parser.add_argument("--out", default="build/bench/results", help="where web.md goes")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--calls", type=int, default=5, help="calls of each kind a round and side")
    args = parser.parse_args()

    sys.path.insert(0, str(Path(args.native, "python").resolve()))
    import velkamo

    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    image = drawing(WIDTH, HEIGHT)
    rgba_file = out / "web-drawing.rgba"
    png_file = out / "web-drawing.png"
    rgba_file.write_bytes(image.tobytes())
    write_png(png_file, image[:, :, :3])

    rows = {"hull": [], "own": [], "draw": [], "copy": []}
    ratios = {"hull": [], "own": [], "draw": []}
    for _ in range(args.rounds):
        run = subprocess.run(["node", "bench/web_timing.mjs", args.web, str(rgba_file), str(png_file),
                              str(args.calls)], check=True, capture_output=True, text=True)
        web = json.loads(run.stdout)
        hull, draw = native_times(velkamo, image, str(png_file), args.calls)
        for name, native in (("hull", hull), ("own", hull), ("draw", draw)):
            wasm = statistics.median(web[name])
            rows[name].append((wasm, statistics.median(native)))
            ratios[name].append(wasm / statistics.median(native))
        rows["copy"].append((statistics.median(web["copy"]), None))

    def ms(values):
        return f"{statistics.median(values) * 1000:.1f}"

    lines = [
        f"| 12 MP drawing, {args.rounds} rounds of {args.calls} calls | wasm (ms) | native (ms) | wasm / native |",
        "|---|---|---|---|",
    ]
    for name, label in (("own", "`hull` of the RGBA buffer (wasm: in its memory, `createImage`)"),
                        ("hull", "`hull` of the RGBA buffer (wasm: a JavaScript buffer, copied in)"),
                        ("draw", "`drawHull` of the PNG file")):
        wasm = [w for w, _ in rows[name]]
        native = [n for _, n in rows[name]]
        lines.append(f"| {label} | {ms(wasm)} | {ms(native)} | {statistics.median(ratios[name]):.2f} "
                     f"({min(ratios[name]):.2f}-{max(ratios[name]):.2f}) |")
    lines.append(f"| the buffer's 48 MB copied by `Uint8Array.set` (in the wasm `hull`) | "
                 f"{ms([w for w, _ in rows['copy']])} | | |")
    table = "\n".join(lines) + "\n"
    (out / "web.md").write_text(table)
    print(table, end="")


if __name__ == "__main__":
    main()
