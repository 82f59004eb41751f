"""Turns a scanned page level and crops it to what is on it: the rectangle
of least area around the hull of its ink, specks of dust left out.

    /usr/bin/python3 deskew.py SCAN OUTPUT
"""

import sys

from PIL import Image

import velkamo

# In grey: a page of black text needs no colour, and its file is smaller.
scan = Image.open(sys.argv[1]).convert("L")
rect = velkamo.hull(scan, white=240, min_speck=20).rect
if rect is None:
    sys.exit(f"{sys.argv[1]}: nothing on the page")
# Turned by rect.angle about its centre, the rectangle stands level there.
x, y = rect.corners.mean(axis=0)
level = scan.rotate(rect.angle, resample=Image.BICUBIC, center=(x, y), fillcolor=255)
half_width, half_height = rect.width / 2, rect.height / 2
level.crop((round(x - half_width), round(y - half_height),
            round(x + half_width) + 1, round(y + half_height) + 1)).save(sys.argv[2])
print(f"turned by {rect.angle:.2f} degrees, cropped to {rect.width:.0f} x {rect.height:.0f}")
