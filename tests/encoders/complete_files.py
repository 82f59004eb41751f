#!/usr/bin/python3
"""Complete files written by other encoders decode as they are.

Writes the same small pictures, and all-white ones at the densest coding
those encoders reach, with Pillow, OpenCV and ImageMagick, in every format
each of them writes that the tool reads, then runs the tool on each file.
Every run must end with status 0: none of these files is cut short, so none
may be refused as truncated, however well it is compressed. For lossless
formats the "Points = " count must also be the number of non-white pixels
of the picture that was written.

Usage: complete_files.py TOOL   (the built Velkamo); exits 1 on any failure.
An encoder that is not installed is reported and skipped.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

import numpy


def pictures():
    """(name, RGBA array) pairs: a few shapes on white, odd sizes, and
    all-white images large enough to reach each coder's best ratio."""
    rng = random.Random(7)
    out = []
    for width, height in ((1, 1), (7, 3), (300, 200), (257, 129)):
        rgba = numpy.full((height, width, 4), 255, numpy.uint8)
        for _ in range(max(1, width * height // 40)):
            x, y = rng.randrange(width), rng.randrange(height)
            rgba[y, x, :3] = (rng.randrange(200), rng.randrange(256), rng.randrange(256))
        out.append((f"dots{width}x{height}", rgba))
    rgba = numpy.full((200, 300, 4), 255, numpy.uint8)
    rgba[40:160, 60:240, :3] = 0
    out.append(("block300x200", rgba))
    out.append(("white3000x3000", numpy.full((3000, 3000, 4), 255, numpy.uint8)))
    return out


def non_white(rgba, grey):
    if grey:
        lum = rgba[..., :3] @ numpy.array([299, 587, 114]) // 1000
        return int((lum < 255).sum())
    return int((rgba[..., :3] != 255).any(axis=2).sum())


def pillow_files(folder, name, rgba):
    try:
        from PIL import Image
    except ImportError:
        return None
    rgb = Image.fromarray(rgba[..., :3].copy(), "RGB")
    rgba_image = Image.fromarray(rgba, "RGBA")
    grey = rgb.convert("L")
    files = []

    def save(image, suffix, lossless, is_grey, **options):
        path = os.path.join(folder, f"pillow-{name}-{suffix}")
        image.save(path, **options)
        files.append((path, lossless, is_grey))

    save(rgb, "rgb.png", True, False)
    save(rgba_image, "rgba.png", True, False, optimize=True)
    save(grey, "grey.png", True, True, compress_level=9)
    save(rgb, "rgb.bmp", True, False)
    save(grey, "grey.bmp", True, True)
    save(rgb.convert("1"), "bilevel.bmp", False, False)
    save(rgb, "rgb.tga", True, False)
    save(rgb, "rle.tga", True, False, compression="tga_rle")
    save(grey, "grey-rle.tga", True, True, compression="tga_rle")
    save(rgba_image, "rgba-rle.tga", True, False, compression="tga_rle")
    save(rgb, "rgb.gif", False, False)
    save(rgb, "rgb.ppm", True, False)
    save(grey, "grey.pgm", True, True)
    save(rgb, "q90.jpg", False, False, quality=90)
    save(rgb, "optimized.jpg", False, False, quality=90, optimize=True)
    save(rgb, "progressive.jpg", False, False, quality=90, progressive=True)
    save(grey, "grey.jpg", False, True, quality=75)
    save(rgb, "444.jpg", False, False, quality=95, subsampling=0)
    return files


def opencv_files(folder, name, rgba):
    try:
        import cv2
    except ImportError:
        return None
    bgr = numpy.ascontiguousarray(rgba[..., 2::-1])
    grey = cv2.cvtColor(bgr, cv2.COLOR_BGR2GRAY)
    files = []
    for suffix, image, lossless, is_grey, params in (
        ("rgb.png", bgr, True, False, [cv2.IMWRITE_PNG_COMPRESSION, 9]),
        ("grey.png", grey, True, True, []),
        ("rgb.bmp", bgr, True, False, []),
        ("rgb.ppm", bgr, True, False, []),
        ("grey.pgm", grey, True, True, []),
        ("q90.jpg", bgr, False, False, [cv2.IMWRITE_JPEG_QUALITY, 90]),
        ("progressive.jpg", bgr, False, False, [cv2.IMWRITE_JPEG_PROGRESSIVE, 1]),
        ("rgb.hdr", bgr.astype(numpy.float32) / 255, False, False, []),
    ):
        path = os.path.join(folder, f"opencv-{name}-{suffix}")
        if not cv2.imwrite(path, image, params):
            raise RuntimeError(f"OpenCV could not write {path}")
        files.append((path, lossless, is_grey))
    return files


def imagemagick_files(folder, name, rgba):
    convert = shutil.which("convert")
    if convert is None or subprocess.run([convert, "-version"], capture_output=True).returncode != 0:
        return None
    height, width = rgba.shape[:2]
    source = os.path.join(folder, f"magick-{name}-source.rgba")
    rgba.tofile(source)
    files = []
    for suffix, options, lossless, is_grey in (
        ("rgb.png", ["-alpha", "off"], True, False),
        ("grey.png", ["-colorspace", "Gray", "-quality", "95"], True, True),
        ("rgb.bmp", ["-alpha", "off", "BMP3:"], True, False),
        ("rgba.bmp", ["-define", "bmp:format=bmp4"], True, False),
        ("rle.tga", ["-alpha", "off", "-compress", "RLE"], True, False),
        ("rgb.tga", ["-alpha", "off", "-compress", "None"], True, False),
        ("rgb.gif", ["-alpha", "off"], False, False),
        ("rgb.ppm", ["-alpha", "off"], True, False),
        ("grey.pgm", ["-colorspace", "Gray"], True, True),
        ("rle.psd", ["-alpha", "off", "-type", "TrueColor", "-compress", "RLE"], True, False),
        ("raw.psd", ["-alpha", "off", "-type", "TrueColor", "-compress", "None"], True, False),
        ("rgb.hdr", ["-alpha", "off"], False, False),
        ("q90.jpg", ["-alpha", "off", "-quality", "90"], False, False),
        ("progressive.jpg", ["-alpha", "off", "-interlace", "JPEG"], False, False),
    ):
        # ImageMagick writes a picture without colour as a grey PSD, which
        # the decoder does not read (it reads RGB PSD files only).
        if suffix.endswith(".psd") and (rgba[..., 0] == rgba[..., 1]).all() and (rgba[..., 1] == rgba[..., 2]).all():
            continue
        path = os.path.join(folder, f"magick-{name}-{suffix}")
        target = path
        if options and options[-1].endswith(":"):
            target = options[-1] + path
            options = options[:-1]
        subprocess.run([convert, "-size", f"{width}x{height}", "-depth", "8", f"rgba:{source}", *options, target],
                       check=True, capture_output=True)
        files.append((path, lossless, is_grey))
    os.remove(source)
    return files


def main():
    tool = sys.argv[1]
    failures = []
    runs = 0
    with tempfile.TemporaryDirectory() as folder:
        for encoder in (pillow_files, opencv_files, imagemagick_files):
            for name, rgba in pictures():
                files = encoder(folder, name, rgba)
                if files is None:
                    print(f"{encoder.__name__}: encoder not installed, skipped")
                    break
                for path, lossless, is_grey in files:
                    runs += 1
                    result = subprocess.run([tool, path, "-o", os.path.join(folder, "out.png")],
                                            capture_output=True, text=True)
                    lines = result.stdout.splitlines()
                    problem = None
                    if result.returncode != 0:
                        problem = f"status {result.returncode}: {result.stdout.strip()}"
                    elif lossless and lines[3] != f"Points = {non_white(rgba, is_grey)}":
                        problem = f"{lines[3]}, expected {non_white(rgba, is_grey)}"
                    if problem:
                        failures.append(f"{os.path.basename(path)}: {problem}")
                    os.remove(path)
    for failure in failures:
        print("FAILED", failure)
    print(f"complete files: {runs - len(failures)} passed, {len(failures)} failed")
    return 1 if failures or runs == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
