#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Converts 4-bit BMP pictures (as the kit writes them) to 4-bit indexed PNG files.

usage: mkpng.py [--scale N] PICTURE.bmp... OUTDIR
Only the standard library is used, so the README's pictures can be made
anew on any machine with Python 3.
"""
import struct
import sys
import zlib
from pathlib import Path


def readbmp(path):
    data = Path(path).read_bytes()
    if data[:2] != b"BM":
        raise SystemExit(f"{path}: not a BMP file")
    offbits, = struct.unpack_from("<I", data, 10)
    width, height, _planes, bits = struct.unpack_from("<iiHH", data, 18)
    if bits != 4:
        raise SystemExit(f"{path}: {bits} bits per pixel; only 4-bit pictures are converted")
    palette = [tuple(data[54 + 4 * i + 2 - k] for k in range(3)) for i in range(16)]
    rowbytes = (width * 4 + 31) // 32 * 4
    rows = []
    for y in range(abs(height)):
        filerow = abs(height) - 1 - y if height > 0 else y
        raw = data[offbits + filerow * rowbytes: offbits + (filerow + 1) * rowbytes]
        rows.append([raw[x // 2] >> 4 if x % 2 == 0 else raw[x // 2] & 15 for x in range(width)])
    return width, abs(height), palette, rows


def writepng(path, width, height, palette, rows, scale):
    """An indexed PNG of 4 bits a pixel in the picture's own palette."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    raw = bytearray()
    for row in rows:
        wide = [index for index in row for _ in range(scale)]
        if len(wide) % 2:
            wide.append(0)
        line = bytearray([0]) + bytes(wide[x] << 4 | wide[x + 1] for x in range(0, len(wide), 2))
        for _ in range(scale):
            raw += line
    head = struct.pack(">IIBBBBB", width * scale, height * scale, 4, 3, 0, 0, 0)
    plte = b"".join(bytes(colour) for colour in palette)
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"PLTE", plte) +
           chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))
    Path(path).write_bytes(png)


def main(argv):
    scale = 1
    if len(argv) > 1 and argv[0] == "--scale":
        scale, argv = int(argv[1]), argv[2:]
    if len(argv) < 2:
        raise SystemExit(__doc__)
    out = Path(argv[-1])
    out.mkdir(parents=True, exist_ok=True)
    for picture in argv[:-1]:
        width, height, palette, rows = readbmp(picture)
        writepng(out / (Path(picture).stem + ".png"), width, height, palette, rows, scale)


if __name__ == "__main__":
    main(sys.argv[1:])
