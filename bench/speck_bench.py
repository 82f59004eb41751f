#!/usr/bin/env python3
"""Times speck rejection (velkamo --min-speck, velkamo.hull(min_speck=))
against the same runs without it and against OpenCV.

Inputs, made by MakeInputs: a 12-megapixel scan (a page of text-like ink
with dust, RGB) and a 48-megapixel drawing and scan (8000 x 6000, RGB).

- The command: `velkamo --quiet --min-speck N FILE` against `velkamo --quiet
  FILE`, alternately for --runs rounds, each run a process of its own timed
  from outside (wall time, and processor time and peak resident size from
  the child's own resource usage); the 48-megapixel files also with --draw.
  Peak memory is the largest of three runs under /usr/bin/time.
- Python, in this process, alternately: velkamo.hull(array, min_speck=N)
  against OpenCV's pipeline for the same result: the non-white mask
  (cv2.inRange, inverted), cv2.connectedComponentsWithStats with
  8-connectivity, the groups of N pixels or more looked up from its areas
  (a uint8 table indexed by the labels), cv2.findNonZero and
  cv2.convexHull. Before timing it checks that velkamo's point count is the
  kept mask's and its corners OpenCV's hull points once collinear ones are
  taken out.

Times are medians, ratios the medians of the per-round ratios. Prints a
Markdown table and writes it to OUT/specks.md. Run it through
bench/run.sh --specks, which builds the command and the module first."""

import argparse
import os
import statistics
import subprocess
import sys
import time

import cv2
import numpy as np

from compare import machine, timed
from python_hull import strict_corners

MIN_SPECK = 20
INPUTS = [("scan", 4000, 3000), ("scan", 8000, 6000), ("drawing", 8000, 6000)]


def opencv_kept_hull(image, min_speck):
    mask = cv2.bitwise_not(cv2.inRange(image, (255, 255, 255), (255, 255, 255)))
    count, labels, stats, _ = cv2.connectedComponentsWithStats(mask, connectivity=8)
    keep = (stats[:, cv2.CC_STAT_AREA] >= min_speck).astype(np.uint8)
    keep[0] = 0
    kept = keep[labels]
    points = cv2.findNonZero(kept)
    return kept, None if points is None else cv2.convexHull(points)


def peak_mib(command):
    """The command's peak resident size as /usr/bin/time reports it: a small
    parent of its own, so that none of this process's memory is counted."""
    done = subprocess.run(["/usr/bin/time", "-f", "%M", *command], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, check=True)
    return int(done.stderr.decode().split()[-1]) / 1024.0


def command_rows(tools, path, runs, draw_folder):
    command = os.path.join(tools, "shell", "velkamo")
    variants = [("", [])]
    if draw_folder:
        variants.append((" --draw", ["--draw", draw_folder]))
    rows = []
    for label, extra in variants:
        speck = [command, "--quiet", *extra, "--min-speck", str(MIN_SPECK), path]
        plain = [command, "--quiet", *extra, path]
        timed(speck)
        timed(plain)
        speck_runs, plain_runs = [], []
        for _ in range(runs):
            speck_runs.append(timed(speck))
            plain_runs.append(timed(plain))
        rows.append({
            "variant": label,
            "speck wall": statistics.median(r[0] for r in speck_runs),
            "plain wall": statistics.median(r[0] for r in plain_runs),
            "wall ratio": statistics.median(a[0] / b[0] for a, b in zip(speck_runs, plain_runs)),
            "cpu ratio": statistics.median(a[1] / b[1] for a, b in zip(speck_runs, plain_runs)),
            "speck peak": max(peak_mib(speck) for _ in range(3)),
            "plain peak": max(peak_mib(plain) for _ in range(3)),
        })
    return rows


def python_row(velkamo, path, runs):
    from PIL import Image
    with Image.open(path) as opened:
        image = np.ascontiguousarray(np.asarray(opened.convert("RGB")))
    found = velkamo.hull(image, min_speck=MIN_SPECK)
    kept, reference = opencv_kept_hull(image, MIN_SPECK)
    if found.points != int(np.count_nonzero(kept)):
        sys.exit(f"{path}: velkamo keeps {found.points} points, OpenCV's labelling {np.count_nonzero(kept)}")
    expected = strict_corners(reference[:, 0, :].tolist())
    if sorted(map(tuple, found.corners.tolist())) != sorted(expected):
        sys.exit(f"{path}: velkamo's corners are not OpenCV's hull")
    ours, theirs = [], []
    for _ in range(runs):
        start = time.perf_counter()
        velkamo.hull(image, min_speck=MIN_SPECK)
        ours.append(time.perf_counter() - start)
        start = time.perf_counter()
        opencv_kept_hull(image, MIN_SPECK)
        theirs.append(time.perf_counter() - start)
    plain = []
    for _ in range(runs):
        start = time.perf_counter()
        velkamo.hull(image)
        plain.append(time.perf_counter() - start)
    return {
        "points": found.points,
        "corners": len(found.corners),
        "velkamo": statistics.median(ours),
        "without": statistics.median(plain),
        "opencv": statistics.median(theirs),
        "ratio": statistics.median(a / b for a, b in zip(ours, theirs)),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tools", required=True, help="build folder with bench/MakeInputs, shell/velkamo and python/")
    parser.add_argument("--out", required=True, help="folder for the inputs and specks.md")
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(os.path.abspath(args.tools), "python"))
    import velkamo

    folder = os.path.join(args.out, "specks")
    os.makedirs(folder, exist_ok=True)
    lines = [f"Speck rejection, --min-speck {MIN_SPECK} ({time.strftime('%Y-%m-%d')}, {machine()}, "
             f"{args.runs} rounds)", "",
             "| input | run | with ms | without ms | wall ratio | cpu ratio | peak with MiB | peak without MiB |",
             "|---|---|---|---|---|---|---|---|"]
    python_lines = ["", "| array | points kept | corners | hull(min_speck) ms | hull() ms | OpenCV ms | ratio |",
                    "|---|---|---|---|---|---|---|"]
    for kind, width, height in INPUTS:
        name = f"{kind}-{width * height // 1000000}.png"
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            subprocess.run([os.path.join(args.tools, "bench", "MakeInputs"), kind, str(width), str(height), "3", path],
                           check=True)
        draw = os.path.join(folder, "drawn") if width * height > 20e6 else None
        for row in command_rows(args.tools, path, args.runs, draw):
            lines.append(f"| {name} | velkamo{row['variant']} | {row['speck wall'] * 1000:.1f} | "
                         f"{row['plain wall'] * 1000:.1f} | {row['wall ratio']:.2f} | {row['cpu ratio']:.2f} | "
                         f"{row['speck peak']:.1f} | {row['plain peak']:.1f} |")
        if width * height < 20e6:
            row = python_row(velkamo, path, args.runs)
            python_lines.append(f"| {name} | {row['points']:,} | {row['corners']} | {row['velkamo'] * 1000:.1f} | "
                                f"{row['without'] * 1000:.1f} | {row['opencv'] * 1000:.1f} | {row['ratio']:.3f} |")
    text = "\n".join(lines + python_lines) + "\n"
    print(text, end="")
    with open(os.path.join(args.out, "specks.md"), "w") as out:
        out.write(text)


if __name__ == "__main__":
    main()
