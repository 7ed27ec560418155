#!/usr/bin/env python3
"""Draws the five transport-button icons into resources/controles/ (standard library only).

Each icon is a 128 x 128 RGBA PNG in the style of an icon exported onto a white page: an outlined white
symbol with a translucent inside, a faint dark shadow around it, cut out of an opaque white background.
The player cleans icons when it loads them: the light background reachable from the border becomes
transparent, and translucent holes enclosed by the outline become opaque white. The result is a solid
white symbol with a soft dark edge on a transparent background.

The shadow band (alpha 0 or black) keeps the white symbol from touching the white background through
light pixels, so the background clearing cannot eat into the symbol.

Usage: scripts/make-icons.py [OUTPUT_FOLDER]
"""

import math
import os
import struct
import sys
import zlib

SIZE = 128
STROKE = 8.0        # width of the outline, inside the shape
INSIDE_ALPHA = 0.22  # translucent white inside the outline
SHADOW_ALPHA = 0.35  # dark shadow at the outer edge, fading out over SHADOW_WIDTH
SHADOW_WIDTH = 4.0
CUT = 5.0            # the white background starts this far from the symbol


def convex(points):
    """Signed distance (positive outside) to a convex polygon: the largest distance to its edge lines.

    Exact inside and a lower bound outside, which only rounds the shadow at the corners; like any
    maximum of distances it changes by at most one per pixel step, which keeps the shadow band closed.
    """
    cx = sum(p[0] for p in points) / len(points)
    cy = sum(p[1] for p in points) / len(points)
    edges = []
    for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]):
        nx, ny = y1 - y0, x0 - x1
        length = math.hypot(nx, ny)
        nx, ny = nx / length, ny / length
        if nx * (cx - x0) + ny * (cy - y0) > 0:  # make the normal point outwards
            nx, ny = -nx, -ny
        edges.append((nx, ny, nx * x0 + ny * y0))
    return lambda x, y: max(nx * x + ny * y - c for nx, ny, c in edges)


def rect(x0, y0, x1, y1):
    return convex([(x0, y0), (x1, y0), (x1, y1), (x0, y1)])


def union(*shapes):
    return lambda x, y: min(shape(x, y) for shape in shapes)


def mirrored(points):
    return [(SIZE - x, y) for x, y in points]


def clamp(v):
    return 0.0 if v < 0.0 else 1.0 if v > 1.0 else v


def over(top, below):
    """Straight-alpha 'over' of (grey level, alpha) pairs."""
    (ct, at), (cb, ab) = top, below
    a = at + ab * (1.0 - at)
    if a <= 0.0:
        return 0.0, 0.0
    return (ct * at + cb * ab * (1.0 - at)) / a, a


def render(shape):
    rows = []
    for y in range(SIZE):
        row = bytearray([0])  # PNG filter type 0 for the row
        for x in range(SIZE):
            d = shape(x + 0.5, y + 0.5)
            background = (1.0, clamp(d - CUT))
            shadow = (0.0, SHADOW_ALPHA * clamp(1.0 - d / SHADOW_WIDTH) * clamp(d + 1.0))
            outer = clamp(0.5 - d)
            inner = clamp(d + STROKE + 0.5)
            symbol = (1.0, outer * (inner + (1.0 - inner) * INSIDE_ALPHA))
            grey, alpha = over(symbol, over(shadow, background))
            g, a = round(grey * 255), round(alpha * 255)
            if a == 0:
                g = 0
            row += bytes((g, g, g, a))
        rows.append(bytes(row))
    return b"".join(rows)


def png(raw):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


FORWARD = [[(18, 30), (18, 98), (66, 64)], [(62, 30), (62, 98), (110, 64)]]

ICONS = {
    "izquierda.png": union(*(convex(mirrored(t)) for t in FORWARD)),
    "boton-de-play.png": convex([(42, 26), (42, 102), (104, 64)]),
    "pausa.png": union(rect(32, 28, 58, 100), rect(70, 28, 96, 100)),
    "derecha.png": union(*(convex(t) for t in FORWARD)),
    "detener.png": rect(32, 32, 96, 96),
}


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources", "controles")
    os.makedirs(folder, exist_ok=True)
    for name, shape in ICONS.items():
        path = os.path.join(folder, name)
        with open(path + ".tmp", "wb") as out:
            out.write(png(render(shape)))
        os.replace(path + ".tmp", path)
        print(path)


if __name__ == "__main__":
    main()
