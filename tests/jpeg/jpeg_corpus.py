#!/usr/bin/python3
"""JPEG files of many encoders and options decode as the codec library decodes them.

Writes small photos and drawings (odd sizes among them) with Pillow at
several qualities and subsamplings, plain, optimised and progressive, grey
and in colour; with cjpeg at every sampling, with restart intervals, the
float and fast DCTs, smoothing, grey, 16-bit quantisation tables and
progressive; with jpegtran, OpenCV and ImageMagick, progressive too; and,
to be declined or decoded alike, arithmetic-coded, RGB and unusually sampled
files. Then runs the checker
(jpeg_against_stb) on them all: every file the project's decoder takes, and
each of them cut short and with bits flipped, must give the codec library's
exact pixels, and the baseline and progressive files must be taken.

Usage: jpeg_corpus.py CHECKER   (the built jpeg_against_stb); exits 1 on any
failure. An encoder that is not installed is reported and skipped.
"""
import io
import os
import shutil
import subprocess
import sys
import tempfile

import numpy


def pictures():
    rng = numpy.random.default_rng(1)
    out = []
    for width, height in ((1, 1), (2, 2), (7, 5), (9, 17), (16, 16), (33, 31), (100, 75), (257, 129)):
        y, x = numpy.mgrid[0:height, 0:width]
        photo = numpy.stack([128 + 100 * numpy.sin(x / 7.0 + y / 13.0), 128 + 90 * numpy.cos(y / 5.0),
                             (x * 3 + y * 5) % 256], -1) + rng.normal(0, 30, (height, width, 3))
        out.append((f"photo{width}x{height}", numpy.clip(photo, 0, 255).astype(numpy.uint8)))
        drawing = numpy.full((height, width, 3), 255, numpy.uint8)
        for _ in range(max(3, (width + height) // 10)):
            x0, x1 = sorted(rng.integers(0, width, 2))
            y0, y1 = sorted(rng.integers(0, height, 2))
            drawing[y0:y1 + 1, x0:x0 + 2] = rng.integers(0, 200, 3)
            drawing[y0:y0 + 2, x0:x1 + 1] = rng.integers(0, 200, 3)
        out.append((f"drawing{width}x{height}", drawing))
    return out


def pillow_files(folder, name, rgb, taken, other):
    try:
        from PIL import Image
    except ImportError:
        return False
    image = Image.fromarray(rgb, "RGB")
    for quality in (10, 50, 75, 95, 100):
        for subsampling in (0, 1, 2):
            for suffix, options, into in (("plain", {}, taken), ("optimized", {"optimize": True}, taken),
                                          ("progressive", {"progressive": True}, taken)):
                data = io.BytesIO()
                try:
                    image.save(data, "JPEG", quality=quality, subsampling=subsampling, **options)
                except OSError:
                    continue  # Pillow cannot write some of the smallest images optimised
                into.append(write(folder, f"pillow-{name}-q{quality}-s{subsampling}-{suffix}.jpg", data.getvalue()))
        data = io.BytesIO()
        image.convert("L").save(data, "JPEG", quality=quality)
        taken.append(write(folder, f"pillow-{name}-q{quality}-grey.jpg", data.getvalue()))
    return True


def cjpeg_files(folder, name, rgb, taken, other):
    cjpeg = shutil.which("cjpeg")
    jpegtran = shutil.which("jpegtran")
    if cjpeg is None or jpegtran is None:
        return False
    height, width = rgb.shape[:2]
    source = os.path.join(folder, f"{name}.ppm")
    with open(source, "wb") as out:
        out.write(b"P6 %d %d 255\n" % (width, height) + rgb.tobytes())
    for options, into in (
            (["-sample", "1x1"], taken), (["-sample", "2x1"], taken), (["-sample", "1x2"], taken),
            (["-sample", "2x2"], taken), (["-restart", "1"], taken), (["-restart", "3B"], taken),
            (["-restart", "1", "-sample", "2x2"], taken), (["-restart", "2", "-sample", "2x1"], taken),
            (["-dct", "float"], taken), (["-dct", "fast"], taken), (["-smooth", "30"], taken),
            (["-grayscale"], taken), (["-grayscale", "-restart", "2"], taken), (["-optimize"], taken),
            (["-quality", "100"], taken), (["-quality", "3"], taken), (["-quality", "3", "-baseline"], taken),
            (["-progressive"], taken), (["-progressive", "-restart", "1"], taken), (["-progressive", "-sample", "2x1"], taken),
            (["-arithmetic"], other), (["-rgb"], other),
            (["-sample", "4x1"], other), (["-sample", "3x2"], other), (["-sample", "1x4"], other)):
        data = subprocess.run([cjpeg, *options, source], capture_output=True, check=True).stdout
        base = f"cjpeg-{name}{''.join(options).replace('-', '_')}"
        into.append(write(folder, base + ".jpg", data))
    plain = subprocess.run([cjpeg, source], capture_output=True, check=True).stdout
    for options, into in ((["-restart", "2"], taken), (["-optimize"], taken), (["-grayscale"], taken),
                          (["-progressive"], taken), (["-progressive", "-restart", "3"], taken), (["-arithmetic"], other)):
        data = subprocess.run([jpegtran, *options], input=plain, capture_output=True, check=True).stdout
        into.append(write(folder, f"jpegtran-{name}{''.join(options).replace('-', '_')}.jpg", data))
    os.remove(source)
    return True


def opencv_files(folder, name, rgb, taken, other):
    try:
        import cv2
    except ImportError:
        return False
    bgr = numpy.ascontiguousarray(rgb[..., ::-1])
    for suffix, params, into in (("q30", [cv2.IMWRITE_JPEG_QUALITY, 30], taken),
                                 ("q90", [cv2.IMWRITE_JPEG_QUALITY, 90], taken),
                                 ("progressive", [cv2.IMWRITE_JPEG_PROGRESSIVE, 1], taken)):
        ok, data = cv2.imencode(".jpg", bgr, params)
        if not ok:
            raise RuntimeError(f"OpenCV could not write {name} {suffix}")
        into.append(write(folder, f"opencv-{name}-{suffix}.jpg", data.tobytes()))
    return True


def imagemagick_files(folder, name, rgb, taken, other):
    convert = shutil.which("convert")
    if convert is None or subprocess.run([convert, "-version"], capture_output=True).returncode != 0:
        return False
    height, width = rgb.shape[:2]
    source = os.path.join(folder, f"magick-{name}.rgb")
    rgb.tofile(source)
    for suffix, options, into in (("q90", ["-quality", "90"], taken),
                                  ("q75-422", ["-quality", "75", "-sampling-factor", "2x1"], taken),
                                  ("grey", ["-colorspace", "Gray"], taken),
                                  ("progressive", ["-interlace", "JPEG"], taken)):
        path = os.path.join(folder, f"magick-{name}-{suffix}.jpg")
        subprocess.run([convert, "-size", f"{width}x{height}", "-depth", "8", f"rgb:{source}", *options, path],
                       check=True, capture_output=True)
        into.append(path)
    os.remove(source)
    return True


def write(folder, name, data):
    path = os.path.join(folder, name)
    with open(path, "wb") as out:
        out.write(data)
    return path


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory() as folder:
        taken, other = [], []
        for encoder in (pillow_files, cjpeg_files, opencv_files, imagemagick_files):
            for name, rgb in pictures():
                if not encoder(folder, name, rgb, taken, other):
                    print(f"{encoder.__name__}: encoder not installed, skipped")
                    break
        result = subprocess.run([sys.argv[1], *other, "--taken", *taken], capture_output=True, text=True)
        print(result.stdout, end="")
        return 0 if result.returncode == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
