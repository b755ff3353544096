#!/usr/bin/env python3
"""Draw Zarn's icon (a green rounded square with a white key hole) as favicon.ico and icon-192.png.

Usage: make_icons.py OUT_DIR            (the page's favicon.ico and icon-192.png, at build time)
       make_icons.py --extension DIR    (the extension's icon-16/32/48/128.png, kept in extension/icons)
"""
import math
import struct
import sys
import zlib

GREEN = (0x16, 0xA3, 0x4A)
LIGHT = (0x22, 0xC5, 0x5E)


def coverage(inside, x, y, n=4):
    """Fraction of an n-by-n grid of samples inside the shape, for smooth edges."""
    hit = 0
    for i in range(n):
        for j in range(n):
            if inside(x + (i + 0.5) / n, y + (j + 0.5) / n):
                hit += 1
    return hit / (n * n)


def draw(size):
    s = float(size)
    r = s * 0.22

    def square(x, y):
        cx = min(max(x, r), s - r)
        cy = min(max(y, r), s - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r

    def hole(x, y):
        u, v = x / s, y / s
        if (u - 0.5) ** 2 + (v - 0.40) ** 2 <= 0.15 ** 2:
            return True
        # the slot widens towards the bottom
        if 0.44 <= v <= 0.76:
            half = 0.06 + (v - 0.44) * 0.12
            return abs(u - 0.5) <= half
        return False

    px = bytearray()
    for y in range(size):
        for x in range(size):
            a = coverage(square, x, y)
            w = coverage(hole, x, y)
            t = y / max(size - 1, 1)
            base = [round(LIGHT[k] * (1 - t) + GREEN[k] * t) for k in range(3)]
            col = [round(base[k] * (1 - w) + 255 * w) for k in range(3)]
            px += bytes(col) + bytes([round(255 * a)])
    return bytes(px)


def png(size, rgba):
    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    rows = b"".join(b"\x00" + rgba[y * size * 4:(y + 1) * size * 4] for y in range(size))
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


def bmp_entry(size, rgba):
    """A 32-bit DIB icon image: bottom-up BGRA rows plus an all-zero AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    for y in range(size - 1, -1, -1):
        row = bytearray()
        for x in range(size):
            r, g, b, a = rgba[(y * size + x) * 4:(y * size + x) * 4 + 4]
            row += bytes((b, g, r, a))
        rows.append(bytes(row))
    mask_row = ((size + 31) // 32) * 4
    return header + b"".join(rows) + b"\x00" * (mask_row * size)


def ico(sizes):
    images = []
    for n in sizes:
        rgba = draw(n)
        # The largest image as PNG keeps the file small; the others as DIBs for old loaders.
        images.append(png(n, rgba) if n >= 256 else bmp_entry(n, rgba))
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for n, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def main():
    if sys.argv[1] == "--extension":
        for n in (16, 32, 48, 128):
            with open(f"{sys.argv[2]}/icon-{n}.png", "wb") as f:
                f.write(png(n, draw(n)))
        return
    out = sys.argv[1]
    with open(f"{out}/favicon.ico", "wb") as f:
        f.write(ico([16, 24, 32, 48, 64, 128, 256]))
    with open(f"{out}/icon-192.png", "wb") as f:
        f.write(png(192, draw(192)))


if __name__ == "__main__":
    main()
