#!/usr/bin/env python3
"""Writes the benchmark's picture and drawing again with other PNG encoders,
so that the fast path's inflater and unfilter can be timed on the streams
and filters those encoders choose (bench/PngDecode reads them):

  pillow-1, pillow-6, pillow-9  Pillow at zlib levels 1, 6 and 9
  opencv                        OpenCV's imwrite with its defaults
  imagemagick                   ImageMagick's convert with its defaults
  pngcrush                      pngcrush with its defaults
  zopfli                        zopflipng, one iteration, the minimum-sum filter
  advpng                        advpng -z -3 (7-Zip's deflate), the source's filters
  libdeflate-6, libdeflate-12   Pillow's filtered rows compressed again by
                                libdeflate at levels 6 and 12

  encoder_inputs.py --tools BUILD --out FOLDER [--size WIDTHxHEIGHT] [--kinds full,drawing]

Each source is made by bench/MakeInputs (RGB). Files already there are kept.
Every file written is checked to decode to the source's pixels (Pillow)."""
import argparse
import ctypes
import ctypes.util
import os
import shutil
import struct
import subprocess
import sys
import zlib

from PIL import Image


def chunks(data):
    at = 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        yield kind, data[at + 8:at + 8 + length]
        at += 12 + length


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def libdeflate_recompress(source, target, level):
    """The IDAT stream of `source` inflated and deflated again by
    libdeflate's zlib compressor at `level`; the other chunks as they are."""
    name = ctypes.util.find_library("deflate")
    if name is None:
        sys.exit("libdeflate's shared library is missing (libdeflate0)")
    lib = ctypes.CDLL(name)
    lib.libdeflate_alloc_compressor.restype = ctypes.c_void_p
    lib.libdeflate_alloc_compressor.argtypes = [ctypes.c_int]
    lib.libdeflate_zlib_compress_bound.restype = ctypes.c_size_t
    lib.libdeflate_zlib_compress_bound.argtypes = [ctypes.c_void_p, ctypes.c_size_t]
    lib.libdeflate_zlib_compress.restype = ctypes.c_size_t
    lib.libdeflate_zlib_compress.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p,
                                             ctypes.c_size_t]
    lib.libdeflate_free_compressor.argtypes = [ctypes.c_void_p]
    data = open(source, "rb").read()
    parts = list(chunks(data))
    raw = zlib.decompress(b"".join(body for kind, body in parts if kind == b"IDAT"))
    compressor = lib.libdeflate_alloc_compressor(level)
    bound = lib.libdeflate_zlib_compress_bound(compressor, len(raw))
    out = ctypes.create_string_buffer(bound)
    size = lib.libdeflate_zlib_compress(compressor, raw, len(raw), out, bound)
    lib.libdeflate_free_compressor(compressor)
    if size == 0:
        sys.exit("libdeflate could not compress %s" % source)
    stream = out.raw[:size]
    result = [data[:8]]
    wrote_data = False
    for kind, body in parts:
        if kind == b"IDAT":
            if not wrote_data:
                result += [chunk(b"IDAT", stream[i:i + (1 << 18)]) for i in range(0, len(stream), 1 << 18)]
                wrote_data = True
        else:
            result.append(chunk(kind, body))
    with open(target, "wb") as f:
        f.write(b"".join(result))


def write(encoder, source, target):
    if encoder.startswith("pillow-"):
        Image.open(source).save(target, compress_level=int(encoder.split("-")[1]))
    elif encoder == "opencv":
        import cv2
        if not cv2.imwrite(target, cv2.imread(source, cv2.IMREAD_UNCHANGED)):
            sys.exit("OpenCV could not write %s" % target)
    elif encoder == "imagemagick":
        subprocess.run(["/usr/bin/convert", source, target], check=True)
    elif encoder == "pngcrush":
        subprocess.run(["pngcrush", "-q", source, target], check=True)
    elif encoder == "zopfli":
        subprocess.run(["zopflipng", "-y", "--iterations=1", "--filters=m", "--always_zopflify", source, target], check=True,
                       stdout=subprocess.DEVNULL)
    elif encoder == "advpng":
        shutil.copyfile(source, target)
        subprocess.run(["advpng", "-q", "-f", "-z", "-3", target], check=True)
    elif encoder.startswith("libdeflate-"):
        libdeflate_recompress(target.replace(encoder, "pillow-6"), target, int(encoder.split("-")[1]))
    else:
        sys.exit("unknown encoder %s" % encoder)


ENCODERS = ["pillow-1", "pillow-6", "pillow-9", "opencv", "imagemagick", "pngcrush", "zopfli", "advpng",
            "libdeflate-6", "libdeflate-12"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tools", required=True, help="the build folder with bench/MakeInputs")
    parser.add_argument("--out", required=True)
    parser.add_argument("--size", default="3000x2000")
    parser.add_argument("--kinds", default="full,drawing")
    args = parser.parse_args()
    width, height = (int(v) for v in args.size.split("x"))
    os.makedirs(args.out, exist_ok=True)
    for kind in args.kinds.split(","):
        source = os.path.join(args.out, "%s-source.png" % kind)
        if not os.path.exists(source):
            subprocess.run([os.path.join(args.tools, "bench", "MakeInputs"), kind, str(width), str(height), "3",
                            source], check=True)
        pixels = Image.open(source).tobytes()
        for encoder in ENCODERS:
            target = os.path.join(args.out, "%s-%s.png" % (kind, encoder))
            if os.path.exists(target):
                continue
            print("writing %s" % target, flush=True)
            write(encoder, source, target)
            with Image.open(target) as written:
                if written.convert("RGB").tobytes() != pixels:
                    sys.exit("%s does not decode to the source's pixels" % target)
        print(os.path.join(args.out, "%s-*.png" % kind))


if __name__ == "__main__":
    main()
