#!/usr/bin/env python3
"""Draws the program icon (16 and 32 pixels, 32-bit ICO) into app/res. Plain
Python, no imaging library: a gradient and a ring emblem, the same as on the
wizard's side picture, which the program draws itself (app/sidepicture.cpp)."""
import math
import os
import struct
import sys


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


def icon_image(size):
    top, bottom = (30, 72, 130), (10, 128, 132)
    light = (240, 246, 250)
    s = size / 32.0
    cx = cy = size / 2
    data = bytearray()
    for y in reversed(range(size)):  # bottom-up rows
        for x in range(size):
            # A rounded square.
            r = 6 * s
            qx = max(abs(x + 0.5 - cx) - (size / 2 - r), 0)
            qy = max(abs(y + 0.5 - cy) - (size / 2 - r), 0)
            alpha = max(0.0, min(1.0, r - math.hypot(qx, qy) + 0.5))
            c = mix(top, bottom, y / (size - 1))
            d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
            c = mix(c, light, coverage(d, 7.5 * s, 11.5 * s))
            c = mix(c, (255, 214, 120), star(x + 0.5, y + 0.5, cx, cy, 5.5 * s))
            data += bytes((clamp(c[2]), clamp(c[1]), clamp(c[0]), clamp(alpha * 255)))
    mask_stride = ((size + 31) // 32) * 4
    mask = b"\0" * (mask_stride * size)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(data) + len(mask), 0, 0, 0, 0)
    return info + bytes(data) + mask


def write_ico(path, sizes=(16, 32)):
    images = [icon_image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, img in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    with open(path, "wb") as f:
        f.write(out + b"".join(images))


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app", "res")
    out = sys.argv[1] if len(sys.argv) > 1 else root
    os.makedirs(out, exist_ok=True)
    write_ico(os.path.join(out, "setup.ico"))


if __name__ == "__main__":
    main()
