#!/usr/bin/env python3
"""Draws the examples' small images (committed; run again only to change them):
24-bit BMP files for the buttons and a PNG with an alpha channel. Plain standard library."""
import math
import os
import struct
import zlib

W = H = 48
HERE = os.path.dirname(os.path.abspath(__file__))


def write_bmp(name, pixels):
    """pixels: rows top to bottom of (r, g, b)."""
    stride = (W * 3 + 3) & ~3
    body = bytearray()
    for row in reversed(pixels):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += bytes(stride - len(line))
        body += line
    header = struct.pack('<2sIHHI', b'BM', 54 + len(body), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, W, H, 1, 24, 0, len(body), 3780, 3780, 0, 0)
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(header + info + body)


def write_png(name, pixels):
    """pixels: rows top to bottom of (r, g, b, a)."""
    raw = b''.join(b'\0' + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', W, H, 8, 6, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(png)


def inside_triangle(x, y):
    # Pointing right, in the middle of the square.
    return 16 <= x <= 34 and abs(y - 23.5) <= (34 - x) * 0.5


def button(face, mark):
    rows = []
    for y in range(H):
        row = []
        for x in range(W):
            edge = x in (0, W - 1) or y in (0, H - 1)
            if edge:
                row.append((32, 32, 32))
            elif inside_triangle(x, y):
                row.append(mark)
            else:
                row.append(face)
        rows.append(row)
    return rows


def check_box(on):
    rows = []
    for y in range(H):
        row = []
        for x in range(W):
            edge = x in (0, W - 1) or y in (0, H - 1)
            box = 10 <= x <= 37 and 10 <= y <= 37 and (x in (10, 37) or y in (10, 37))
            tick = on and ((14 <= x <= 22 and abs(y - (x + 12)) <= 1) or (22 <= x <= 34 and abs(y - (56 - x)) <= 1))
            if edge or box:
                row.append((40, 40, 40))
            elif tick:
                row.append((20, 140, 40))
            else:
                row.append((236, 236, 228) if not on else (214, 240, 214))
        rows.append(row)
    return rows


def star():
    rows = []
    cx, cy = 23.5, 24.5
    for y in range(H):
        row = []
        for x in range(W):
            dx, dy = x - cx, y - cy
            r = math.hypot(dx, dy)
            a = math.atan2(dy, dx) + math.pi / 2
            # A five-pointed star: the radius of the edge swings between 9 and 21 pixels.
            edge = 15 + 6 * math.cos(5 * a)
            if r <= edge - 1:
                row.append((250, 200, 30, 255))
            elif r <= edge:
                row.append((250, 200, 30, 128))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


write_bmp('play.bmp', button((40, 70, 140), (255, 255, 255)))
write_bmp('play-down.bmp', button((20, 40, 90), (200, 200, 200)))
write_bmp('play-over.bmp', button((70, 110, 200), (255, 255, 255)))
write_bmp('check-off.bmp', check_box(False))
write_bmp('check-on.bmp', check_box(True))
write_png('star.png', star())
