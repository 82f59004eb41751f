#!/usr/bin/env python3
"""The JPEG side of the benchmark: the decode table (bench/JpegDecode: the
project's decoder against stb_image and libjpeg-turbo, in one process) on
the 12-megapixel drawing and picture, baseline (bench/MakeInputs, quality
90, 4:2:0) and progressive (the same files through jpegtran -progressive);
the hull of each file (velkamo FILE, which decodes a JPEG row by row)
against djpeg -outfile /dev/null on the same file, the two run in turn; and
the peak memory of the hull of the 48-megapixel drawing.

  jpeg_bench.py --tools BUILD --out FOLDER [--runs N]

Writes FOLDER/jpeg.md and prints it. Run it through bench/run.sh --jpeg,
which builds the programs first."""
import argparse
import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare import timed  # noqa: E402


def make(tools, folder, kind, width, height, progressive):
    base = os.path.join(folder, "%s-%dx%d.jpg" % (kind, width, height))
    if not os.path.exists(base):
        subprocess.run([os.path.join(tools, "bench", "MakeInputs"), kind, str(width), str(height), "3", base],
                       check=True)
    if not progressive:
        return base
    path = base.replace(".jpg", "-progressive.jpg")
    if not os.path.exists(path):
        subprocess.run(["jpegtran", "-progressive", "-outfile", path, base], check=True)
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tools", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    folder = os.path.join(args.out, "jpeg")
    os.makedirs(folder, exist_ok=True)
    files = [make(args.tools, folder, kind, 4000, 3000, progressive)
             for kind in ("drawing", "full") for progressive in (False, True)]

    decode = subprocess.run([os.path.join(args.tools, "bench", "JpegDecode"), "--rounds", str(args.runs), *files],
                            check=True, capture_output=True, text=True).stdout
    lines = ["Decode alone, in one process, medians of processor time (rows/turbo and own/stb: medians of the",
             "per-round ratios; the targets: rows/turbo at most 1.2):", "", "```", decode.rstrip(), "```", "",
             "| hull of the file (velkamo FILE) | velkamo s | djpeg s | ratio (target <= 1.3) |", "|---|---|---|---|"]
    velkamo = os.path.join(args.tools, "shell", "velkamo")
    for path in files:
        ours, theirs, ratios = [], [], []
        for round_number in range(args.runs):
            order = [("v", [velkamo, path]), ("d", ["djpeg", "-outfile", os.devnull, path])]
            if round_number % 2 == 1:
                order.reverse()
            times = {}
            for name, command in order:
                times[name] = timed(command)[0]
            ours.append(times["v"])
            theirs.append(times["d"])
            ratios.append(times["v"] / times["d"])
        lines.append("| %s | %.3f | %.3f | %.2f |" % (os.path.basename(path), statistics.median(ours),
                                                      statistics.median(theirs), statistics.median(ratios)))
    huge = make(args.tools, folder, "drawing", 8000, 6000, False)
    peaks = [timed([velkamo, huge])[2] for _ in range(3)]
    lines += ["", "Hull of the 48 MP drawing (%s): peak %.1f MiB (target <= 48)" % (os.path.basename(huge),
                                                                                 statistics.median(peaks))]
    text = "\n".join(lines) + "\n"
    with open(os.path.join(args.out, "jpeg.md"), "w") as f:
        f.write(text)
    print(text)


if __name__ == "__main__":
    main()
