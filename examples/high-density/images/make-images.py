#!/usr/bin/env python3
"""Draws the example's pictures (committed; run again only to change them): a power button,
normal and pressed, once at 32 x 32 pixels and once, finer, at 64 x 64 for screens of twice
the density ("@2x", Qt's naming). Each size is drawn from the shapes themselves, not scaled
from the other, so the @2x pictures carry detail the small ones cannot. Plain standard library."""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write_png(name, size, pixels):
    """pixels: rows top to bottom of (r, g, b, a)."""
    raw = b''.join(b'\0' + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(png)


def coverage(inside, x, y, scale, samples=4):
    """How much of the pixel (x, y) lies inside, in layout units of 32 per picture."""
    hits = 0
    for i in range(samples):
        for j in range(samples):
            u = (x + (i + 0.5) / samples) / scale
            v = (y + (j + 0.5) / samples) / scale
            hits += inside(u, v)
    return hits / (samples * samples)


def power(u, v):
    """0 outside, 1 the disc, 2 the symbol, in a 32 x 32 layout."""
    dx, dy = u - 16, v - 16
    r = math.hypot(dx, dy)
    if r > 15:
        return 0
    angle = math.degrees(math.atan2(dx, -dy))
    ring = 7.5 <= r <= 10 and abs(angle) > 35
    bar = abs(dx) <= 1.25 and -12 <= dy <= -3
    return 2 if ring or bar else 1


def draw(name, scale, pressed):
    size = 32 * scale
    disc = (40, 120, 200) if not pressed else (20, 70, 130)
    mark = (255, 255, 255) if not pressed else (200, 230, 255)
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            a = coverage(lambda u, v: power(u, v) > 0, x, y, scale)
            m = coverage(lambda u, v: power(u, v) == 2, x, y, scale)
            c = [round(disc[k] * (1 - m / a) + mark[k] * (m / a)) if a else 0 for k in range(3)]
            row.append((c[0], c[1], c[2], round(255 * a)))
        rows.append(row)
    write_png(name, size, rows)


for pressed, base in ((False, 'power'), (True, 'power-down')):
    draw(base + '.png', 1, pressed)
    draw(base + '@2x.png', 2, pressed)
    # The same small picture with no sharper copy beside it, to compare with.
    draw(base.replace('power', 'power-plain') + '.png', 1, pressed)
