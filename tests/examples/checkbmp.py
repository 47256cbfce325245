#!/usr/bin/env python3
"""Compares an area of a rendered window (a 24- or 32-bit BMP snapshot) with a picture.
  checkbmp.py SHOT.bmp X Y PICTURE.bmp          the area must equal the picture, pixel for pixel
  checkbmp.py SHOT.bmp X Y PICTURE.png --alpha  the area must be the picture blended over the
                                                snapshot's colour at (1, 1), within 2 per channel
Prints what differs and exits 1 when anything does."""
import struct
import sys
import zlib


def read_bmp(path):
    b = open(path, 'rb').read()
    if b[:2] != b'BM':
        sys.exit(f'{path}: not a BMP file')
    offset, = struct.unpack_from('<I', b, 10)
    width, height, _, bits, compression = struct.unpack_from('<iiHHI', b, 18)
    if bits not in (24, 32) or compression not in (0, 3):
        sys.exit(f'{path}: {bits}-bit, compression {compression}: not a snapshot this reads')
    step = bits // 8
    stride = (width * step + 3) & ~3
    rows = []
    for y in range(abs(height)):
        line = offset + (abs(height) - 1 - y if height > 0 else y) * stride
        rows.append([tuple(b[line + x * step + 2 - c] for c in range(3)) + (255,) for x in range(width)])
    return rows


def read_png(path):
    b = open(path, 'rb').read()
    pos, idat, width = 8, b'', 0
    while pos < len(b):
        size, kind = struct.unpack_from('>I4s', b, pos)
        data = b[pos + 8:pos + 8 + size]
        if kind == b'IHDR':
            width, height, depth, colour = struct.unpack_from('>IIBB', data)
            if depth != 8 or colour != 6:
                sys.exit(f'{path}: only 8-bit RGBA PNG files are read here')
        elif kind == b'IDAT':
            idat += data
        pos += 12 + size
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = prev[i]
            corner = prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append([tuple(line[x * 4:x * 4 + 4]) for x in range(width)])
        prev = line
    return rows


def main():
    shot_path, x0, y0, picture = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    alpha = '--alpha' in sys.argv[5:]
    shot = read_bmp(shot_path)
    expected = read_png(picture) if picture.endswith('.png') else read_bmp(picture)
    back = shot[1][1]
    wrong = []
    for y, row in enumerate(expected):
        for x, px in enumerate(row):
            sy, sx = y0 + y, x0 + x
            if sy >= len(shot) or sx >= len(shot[0]):
                sys.exit(f'{shot_path}: the area {picture} should cover is outside the snapshot')
            got = shot[sy][sx][:3]
            if alpha:
                a = px[3] / 255
                want = tuple(round(px[c] * a + back[c] * (1 - a)) for c in range(3))
                ok = all(abs(got[c] - want[c]) <= 2 for c in range(3))
            else:
                want = px[:3]
                ok = got == want
            if not ok:
                wrong.append((x, y, got, want))
    if wrong:
        x, y, got, want = wrong[0]
        print(f'{len(wrong)} pixel(s) of {picture} differ at ({x0}, {y0}); first at ({x}, {y}): {got}, expected {want}')
        return 1
    return 0


sys.exit(main())
