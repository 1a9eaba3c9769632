#!/usr/bin/env python3
"""Draws the program icon (16 and 32 pixels, 32-bit, stored as PNG) into app/res, and the
sample product's icon (16 pixels in 32 bits, 32 in 8 and 48 in 4, a palette
each) into examples/sample. Plain Python, no imaging library: a gradient and
a ring emblem, the same as on the wizard's side picture, which the program
draws itself (app/sidepicture.cpp)."""
import math
import os
import struct
import sys
import zlib


def clamp(v):
    return max(0, min(255, int(round(v))))


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def coverage(d, inner, outer):
    """Anti-aliased coverage of a ring between radii inner and outer at distance d."""
    return max(0.0, min(1.0, outer - d + 0.5)) * max(0.0, min(1.0, d - inner + 0.5))


def star(x, y, cx, cy, size):
    """A slim four-pointed star: 1 inside, 0 outside, soft edge."""
    dx, dy = abs(x - cx), abs(y - cy)
    if dx + dy == 0:
        return 1.0
    # |dx|^0.5 + |dy|^0.5 <= size^0.5 gives concave sides.
    v = math.sqrt(dx) + math.sqrt(dy) - math.sqrt(size)
    return max(0.0, min(1.0, 0.5 - v * 2.0))


SETUP_COLOURS = ((30, 72, 130), (10, 128, 132), (240, 246, 250), (255, 214, 120))
SAMPLE_COLOURS = ((150, 52, 20), (214, 128, 30), (255, 244, 226), (60, 30, 90))


def icon_pixels(size, colours):
    """Rows bottom-up of (r, g, b, alpha) pixels."""
    top, bottom, light, star_colour = colours
    s = size / 32.0
    cx = cy = size / 2
    rows = []
    for y in reversed(range(size)):  # bottom-up rows
        row = []
        for x in range(size):
            # A rounded square.
            r = 6 * s
            qx = max(abs(x + 0.5 - cx) - (size / 2 - r), 0)
            qy = max(abs(y + 0.5 - cy) - (size / 2 - r), 0)
            alpha = max(0.0, min(1.0, r - math.hypot(qx, qy) + 0.5))
            c = mix(top, bottom, y / (size - 1))
            d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
            c = mix(c, light, coverage(d, 7.5 * s, 11.5 * s))
            c = mix(c, star_colour, star(x + 0.5, y + 0.5, cx, cy, 5.5 * s))
            row.append((clamp(c[0]), clamp(c[1]), clamp(c[2]), clamp(alpha * 255)))
        rows.append(row)
    return rows


def palette_of(bits):
    """A fixed palette: 16 colours of two levels a channel and grey, or 6x6x6 and grey."""
    if bits == 4:
        colours = [(r, g, b) for r in (0, 255) for g in (0, 255) for b in (0, 255)]
        colours += [(r // 2, g // 2, b // 2) for (r, g, b) in colours]
    else:
        colours = [(r * 51, g * 51, b * 51) for r in range(6) for g in range(6) for b in range(6)]
        colours += [(v * 6, v * 6, v * 6) for v in range(256 - len(colours))]
    return colours


def nearest(palette, c):
    return min(range(len(palette)), key=lambda i: sum((palette[i][k] - c[k]) ** 2 for k in range(3)))


def icon_image(size, bits, colours):
    rows = icon_pixels(size, colours)
    mask_stride = ((size + 31) // 32) * 4
    data, mask = bytearray(), bytearray()
    palette = palette_of(bits) if bits < 32 else []
    for row in rows:
        if bits == 32:
            for (r, g, b, a) in row:
                data += bytes((b, g, r, a))
        else:
            indices = [nearest(palette, p) if p[3] >= 128 else 0 for p in row]
            if bits == 4:
                indices += [0] * (len(indices) % 2)
                packed = bytes(indices[i] << 4 | indices[i + 1] for i in range(0, len(indices), 2))
            else:
                packed = bytes(indices)
            data += packed + b"\0" * (-len(packed) % 4)
        # The mask: a set bit where the pixel is transparent (32-bit images use alpha).
        bits_row = 0
        for x, p in enumerate(row):
            if bits < 32 and p[3] < 128:
                bits_row |= 1 << (mask_stride * 8 - 1 - x)
        mask += bits_row.to_bytes(mask_stride, "big")
    colour_table = b"".join(bytes((b, g, r, 0)) for (r, g, b) in palette)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, len(data) + len(mask), 0, 0,
                       len(palette), 0)
    return info + colour_table + bytes(data) + mask


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_filtered(rows, kind):
    """Rows (top-down, RGBA bytes) each led by its filter byte: none, sub, up or
    Paeth, or (kind None) whichever of them leaves the smallest differences."""
    out, prev = bytearray(), bytes(len(rows[0]))
    for row in rows:
        candidates = []
        for f in ((0, 1, 2, 4) if kind is None else (kind,)):
            line = bytearray()
            for i, x in enumerate(row):
                a, b, c = (row[i - 4] if i >= 4 else 0), prev[i], (prev[i - 4] if i >= 4 else 0)
                if f == 4:
                    pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                    a = a if pa <= pb and pa <= pc else b if pb <= pc else c
                line.append((x - (0, a, b, 0, a)[f]) & 255)
            candidates.append((sum(min(v, 256 - v) for v in line), f, line))
        _, f, line = min(candidates)
        out += bytes((f,)) + line
        prev = row
    return bytes(out)


def png_image(size, colours):
    """The icon as a PNG (8-bit RGBA), as small as zlib makes it: Windows Vista and
    later, and Wine, load icon resources stored so, at a fraction of a bitmap's bytes."""
    rows = [bytes(v for (r, g, b, a) in row for v in (r, g, b, a))
            for row in reversed(icon_pixels(size, colours))]
    streams = []
    for kind in (0, 1, 2, 4, None):
        raw = png_filtered(rows, kind)
        for strategy in range(5):
            packer = zlib.compressobj(9, zlib.DEFLATED, 15, 9, strategy)
            streams.append(packer.compress(raw) + packer.flush())
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) +
            png_chunk(b"IDAT", min(streams, key=len)) + png_chunk(b"IEND", b""))


def write_ico(path, images, colours, png=False):
    """images: (size, bits) pairs; with png, 32-bit images are stored as PNG."""
    blobs = [png_image(size, colours) if png and bits == 32 else icon_image(size, bits, colours)
             for size, bits in images]
    out = struct.pack("<HHH", 0, 1, len(blobs))
    offset = 6 + 16 * len(blobs)
    for (size, bits), blob in zip(images, blobs):
        count = 16 if bits == 4 else 0
        out += struct.pack("<BBBBHHII", size % 256, size % 256, count, 0, 1, bits, len(blob), offset)
        offset += len(blob)
    with open(path, "wb") as f:
        f.write(out + b"".join(blobs))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.join(here, "..", "app", "res")
    out = sys.argv[1] if len(sys.argv) > 1 else root
    os.makedirs(out, exist_ok=True)
    write_ico(os.path.join(out, "setup.ico"), ((16, 32), (32, 32)), SETUP_COLOURS, png=True)
    sample = os.path.join(here, "..", "examples", "sample") if len(sys.argv) <= 1 else out
    write_ico(os.path.join(sample, "product.ico"), ((16, 32), (32, 8), (48, 4)), SAMPLE_COLOURS)


if __name__ == "__main__":
    main()
