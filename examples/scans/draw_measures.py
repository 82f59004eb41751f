"""Draws a scan's hull (specks of dust left out), its box and its rectangle
of least area onto the scan: the hull in cyan, the box in magenta, the
rectangle in orange.

    /usr/bin/python3 draw_measures.py SCAN OUTPUT
"""

import sys

from PIL import Image, ImageDraw

import velkamo

scan = Image.open(sys.argv[1]).convert("RGB")
hull = velkamo.hull(scan, white=240, min_speck=20)
draw = ImageDraw.Draw(scan)
if hull.box is not None and hull.rect is not None:
    draw.rectangle(hull.box, outline=(255, 0, 255))
    rect = [(float(x), float(y)) for x, y in hull.rect.corners]
    draw.line(rect + rect[:1], fill=(255, 140, 0), width=1)
corners = [(int(x), int(y)) for x, y in hull.corners]
draw.line(corners + corners[:1], fill=(0, 255, 255), width=1)
scan.save(sys.argv[2])
print(f"area {hull.area:.0f}, box {hull.box}, angle {hull.rect.angle if hull.rect else 0:.2f} degrees")
