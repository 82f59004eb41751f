#!/usr/bin/env python3
"""Times velkamo.hull against OpenCV and scikit-image on arrays in memory.

For each of the benchmark's 12-megapixel inputs (a drawing on white and a
picture without white, RGB and grey; made by MakeInputs and decoded once),
the same process times, alternately and for --runs rounds:

- velkamo.hull(image), and velkamo.hull(image, white=250), which takes
  near white for background and so tests each byte against a threshold
  instead of 255 (the ratio of the two is the cost of that option);
- OpenCV: the non-white mask (cv2.inRange for white, inverted; cv2.compare
  for grey), cv2.findNonZero and cv2.convexHull, the mask included;
- scikit-image: skimage.morphology.convex_hull_image on that mask (which is
  not timed for it), left out where one call takes more than a minute.

It checks that velkamo's corners are OpenCV's hull points once collinear
points are removed, and measures each call's peak memory above the input in
a process of its own (the input read from a .npy file, so that nothing but
the array is resident before the call). Prints a Markdown table and writes
it to OUT/python-hull.md.

Run it through bench/run.sh --python, which builds the module first."""

import argparse
import os
import statistics
import subprocess
import sys
import time

import cv2
import numpy as np

CASES = [("drawing", 3), ("full", 3), ("drawing", 1), ("full", 1)]
WIDTH, HEIGHT = 4000, 3000
SKIMAGE_LIMIT = 60.0


def opencv_hull(image):
    if image.ndim == 3:
        mask = cv2.bitwise_not(cv2.inRange(image, (255, 255, 255), (255, 255, 255)))
    else:
        mask = cv2.compare(image, 255, cv2.CMP_NE)
    points = cv2.findNonZero(mask)
    return None if points is None else cv2.convexHull(points)


def mask_of(image):
    return (image != 255).any(axis=2) if image.ndim == 3 else image != 255


def skimage_hull(mask):
    from skimage.morphology import convex_hull_image
    return convex_hull_image(mask)


def strict_corners(points):
    """The cyclic point list without points collinear with their neighbours."""
    points = [tuple(p) for p in points]
    changed = True
    while changed and len(points) > 2:
        changed = False
        for i in range(len(points)):
            a, b, c = points[i - 1], points[i], points[(i + 1) % len(points)]
            if (b[0] - a[0]) * (c[1] - b[1]) - (b[1] - a[1]) * (c[0] - b[0]) == 0:
                del points[i]
                changed = True
                break
    return points


def timed(function, argument):
    start = time.perf_counter()
    result = function(argument)
    return time.perf_counter() - start, result


def peak_above_input(npy, method):
    """KiB the call adds to the process's peak resident size, in a child:
    after one call on a 2 x 2 corner of the image (what a first call sets up
    once), the peak (VmHWM) is reset just before the call and compared with
    the resident size then. (ru_maxrss would not do: a child starts with its
    parent's peak.)"""
    code = (
        "import sys, numpy as np\n"
        "sys.path[:0] = %r\n"
        "import velkamo, cv2\n"
        "import python_hull as bench\n"
        "image = np.load(%r)\n"
        "mask = bench.mask_of(image) if %r == 'skimage' else None\n"
        "call = {'velkamo': lambda: velkamo.hull(image), 'opencv': lambda: bench.opencv_hull(image),\n"
        "        'skimage': lambda: bench.skimage_hull(mask)}[%r]\n"
        "call_small = {'velkamo': lambda: velkamo.hull(image[:2, :2]), 'opencv': lambda: bench.opencv_hull(image[:2, :2]),\n"
        "              'skimage': lambda: bench.skimage_hull(mask[:2, :2])}[%r]\n"
        "call_small()\n"
        "status = lambda key: int(next(l for l in open('/proc/self/status') if l.startswith(key)).split()[1])\n"
        "open('/proc/self/clear_refs', 'w').write('5')\n"
        "before = status('VmRSS:')\n"
        "call()\n"
        "print(status('VmHWM:') - before)\n"
    ) % (sys.path[:1] + [os.path.dirname(os.path.abspath(__file__))], npy, method, method, method)
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    return int(done.stdout.split()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tools", required=True, help="build folder with bench/MakeInputs and python/velkamo")
    parser.add_argument("--out", required=True, help="folder for the inputs and the table")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(os.path.abspath(args.tools), "python"))
    import velkamo

    os.makedirs(args.out, exist_ok=True)
    rows = []
    for kind, components in CASES:
        name = "%s %s" % (kind, "RGB" if components == 3 else "grey")
        png = os.path.join(args.out, "%s-12mp-%d.png" % (kind, components))
        if not os.path.exists(png):
            subprocess.run([os.path.join(args.tools, "bench", "MakeInputs"), kind, str(WIDTH), str(HEIGHT),
                            str(components), png], check=True)
        image = cv2.imread(png, cv2.IMREAD_UNCHANGED)
        npy = png[:-4] + ".npy"
        np.save(npy, image)
        mask = mask_of(image)

        # One call of each first: the agreement check, and whether
        # scikit-image fits in the time limit.
        found = velkamo.hull(image)
        reference = opencv_hull(image)
        expected = strict_corners(reference[:, 0, :].tolist())
        if sorted(map(tuple, found.corners.tolist())) != sorted(expected) or found.points != int(mask.sum()):
            sys.exit("%s: velkamo's corners are not OpenCV's" % name)
        skimage_time, _ = timed(skimage_hull, mask)
        use_skimage = skimage_time <= SKIMAGE_LIMIT

        times = {"velkamo": [], "white250": [], "opencv": [], "skimage": []}
        for round_number in range(args.runs):
            order = [("velkamo", velkamo.hull, image), ("white250", lambda a: velkamo.hull(a, white=250), image),
                     ("opencv", opencv_hull, image)]
            if use_skimage:
                order.append(("skimage", skimage_hull, mask))
            if round_number % 2:
                order.reverse()
            for method, function, argument in order:
                times[method].append(timed(function, argument)[0])
        med = statistics.median
        row = {
            "name": name, "points": found.points, "corners": len(found.corners),
            "velkamo": med(times["velkamo"]), "opencv": med(times["opencv"]),
            "ratio": med(v / o for v, o in zip(times["velkamo"], times["opencv"])),
            "white250": med(times["white250"]),
            "white250_ratio": med(w / v for w, v in zip(times["white250"], times["velkamo"])),
            "skimage": med(times["skimage"]) if use_skimage else None,
            "input_kib": image.nbytes // 1024,
            "velkamo_kib": peak_above_input(npy, "velkamo"), "opencv_kib": peak_above_input(npy, "opencv"),
            "corner_bytes": found.corners.nbytes,
        }
        rows.append(row)
        print(name, row, flush=True)

    lines = [
        "| array (12 MP) | points | corners | velkamo.hull ms | OpenCV ms | ratio | white=250 ms | white=250 / default "
        "| scikit-image ms | input MiB | velkamo peak above input KiB | OpenCV peak above input KiB |",
        "|---|---|---|---|---|---|---|---|---|---|---|---|",
    ]
    for r in rows:
        lines.append("| %s | {:,} | %d | %.1f | %.1f | %.2f | %.1f | %.2f | %s | %.1f | %d | {:,} |".format(
            r["points"], r["opencv_kib"]) % (
            r["name"], r["corners"], r["velkamo"] * 1e3, r["opencv"] * 1e3, r["ratio"], r["white250"] * 1e3,
            r["white250_ratio"],
            "%.0f" % (r["skimage"] * 1e3) if r["skimage"] is not None else "over a minute, skipped",
            r["input_kib"] / 1024.0, r["velkamo_kib"]))
    text = "\n".join(lines) + "\n"
    print(text)
    with open(os.path.join(args.out, "python-hull.md"), "w") as file:
        file.write(text)


if __name__ == "__main__":
    main()
