#!/usr/bin/env python3
"""Writes the painting brush: a 64x64 white disc whose alpha falls off
smoothly to the rim, as an RGBA PNG.

Usage: make-brush-particle.py OUT.png
"""
import math
import struct
import sys
import zlib

SIZE = 64


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-brush-particle.py OUT.png")
    rows = bytearray()
    centre = (SIZE - 1) / 2.0
    radius = SIZE / 2.0
    for y in range(SIZE):
        rows.append(0)  # no filter
        for x in range(SIZE):
            d = math.hypot(x - centre, y - centre) / radius
            alpha = 0 if d >= 1.0 else round(255 * (1.0 - d * d) ** 2)
            rows += bytes((255, 255, 255, alpha))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(sys.argv[1], "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main()
