#!/usr/bin/env python3
"""Draws the program's icon: a small window (dark blue title bar with two title
buttons, dithered half-transparent client area), the picture of the size list,
crossed by a double-headed resize arrow towards its lower right corner.

Writes brelvane-32.png, brelvane-48.png and brelvane.svg (the 32-unit
grid as vectors) beside this script
(or into the directory given). Only the standard library: the PNG encoder is
the few lines below. The drawing is laid out on a 32-unit grid; the 48-pixel
image scales it by 1.5 and keeps every line one pixel wide.

    python3 src/app/resources/draw_icon.py
"""
import math
import os
import struct
import sys
import zlib

BLACK = (0, 0, 0, 255)
WHITE = (255, 255, 255, 255)
NAVY = (0, 0, 128, 255)
SILVER = (192, 192, 192, 255)
GREY = (128, 128, 128, 255)

# Grid units: the window's outer edges, the title bar's height, the buttons.
WINDOW = (1, 3, 25, 23)   # left, top, right, bottom (exclusive)
TITLE_HEIGHT = 5
BUTTON = (4, 3)           # width, height of one title button
# The resize arrow: from its tail to its tip, both heads alike.
ARROW_TAIL = (12.5, 11.5)
ARROW_TIP = (29.0, 28.0)
ARROW_SHAFT = 1.3         # half-width of the shaft
ARROW_HEAD = (5.5, 4.5)   # length and half-width of a head
HALO = 1.0                # the white edge around the arrow


def arrow_polygon(grow):
    """The arrow's outline in grid units, widened by grow on every side."""
    (ax, ay), (bx, by) = ARROW_TAIL, ARROW_TIP
    length = math.hypot(bx - ax, by - ay)
    dx, dy = (bx - ax) / length, (by - ay) / length
    nx, ny = -dy, dx
    head_len, head_w = ARROW_HEAD
    shaft, head_w = ARROW_SHAFT + grow, head_w + grow * 1.8
    ax, ay, bx, by = ax - dx * grow * 1.8, ay - dy * grow * 1.8, bx + dx * grow * 1.8, by + dy * grow * 1.8

    def at(t, w):
        return (ax + dx * t + nx * w, ay + dy * t + ny * w)

    total = length + grow * 3.6
    return [at(0, 0), at(head_len, head_w), at(head_len, shaft), at(total - head_len, shaft),
            at(total - head_len, head_w), at(total, 0), at(total - head_len, -head_w),
            at(total - head_len, -shaft), at(head_len, -shaft), at(head_len, -head_w)]


def inside(poly, x, y):
    hit = False
    for i in range(len(poly)):
        (x1, y1), (x2, y2) = poly[i], poly[i - 1]
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            hit = not hit
    return hit


class Canvas:
    def __init__(self, size):
        self.size = size
        self.px = [[(0, 0, 0, 0)] * size for _ in range(size)]

    def put(self, x, y, rgba):
        if 0 <= x < self.size and 0 <= y < self.size:
            self.px[y][x] = rgba

    def rect(self, x0, y0, x1, y1, rgba):
        for y in range(y0, y1):
            for x in range(x0, x1):
                self.put(x, y, rgba)

    def blend(self, x, y, rgba, coverage):
        """Source-over of rgba at the given coverage (0..1)."""
        if coverage <= 0:
            return
        sr, sg, sb, sa = rgba
        dr, dg, db, da = self.px[y][x]
        a = sa / 255 * coverage
        out_a = a + da / 255 * (1 - a)
        if out_a == 0:
            return
        mix = lambda s, d: round((s * a + d * da / 255 * (1 - a)) / out_a)
        self.px[y][x] = (mix(sr, dr), mix(sg, dg), mix(sb, db), round(out_a * 255))

    def polygon(self, poly, rgba, scale, samples=4):
        for y in range(self.size):
            for x in range(self.size):
                hits = sum(inside(poly, (x + (i + 0.5) / samples) / scale,
                                  (y + (j + 0.5) / samples) / scale)
                           for i in range(samples) for j in range(samples))
                self.blend(x, y, rgba, hits / samples ** 2)

    def png(self):
        raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in self.px)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        header = struct.pack(">IIBBBBB", self.size, self.size, 8, 6, 0, 0, 0)  # 8-bit RGBA
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def draw(size):
    k = size / 32
    c = Canvas(size)
    g = lambda v: round(v * k)
    left, top, right, bottom = (g(v) for v in WINDOW)
    title = g(TITLE_HEIGHT)
    c.rect(left, top, right, bottom, BLACK)  # the frame, one pixel
    # Client area: every other pixel white, the rest left transparent.
    for y in range(top + 1 + title, bottom - 1):
        for x in range(left + 1, right - 1):
            c.put(x, y, WHITE if (x + y) % 2 == 0 else (0, 0, 0, 0))
    c.rect(left + 1, top + 1, right - 1, top + 1 + title, NAVY)
    # Two raised title buttons at the right end of the bar.
    bw, bh = g(BUTTON[0]), g(BUTTON[1])
    by = top + 1 + (title - bh) // 2
    for i in range(2):
        bx = right - 2 - (i + 1) * bw - i
        c.rect(bx, by, bx + bw, by + bh, SILVER)
        c.rect(bx, by, bx + bw, by + 1, WHITE)
        c.rect(bx, by, bx + 1, by + bh, WHITE)
        c.rect(bx, by + bh - 1, bx + bw, by + bh, GREY)
        c.rect(bx + bw - 1, by, bx + bw, by + bh, GREY)
    c.polygon(arrow_polygon(HALO), WHITE, k)
    c.polygon(arrow_polygon(0), BLACK, k)
    return c


def svg():
    left, top, right, bottom = WINDOW
    bw, bh = BUTTON
    by = top + 1 + (TITLE_HEIGHT - bh) / 2
    buttons = []
    for i in range(2):
        bx = right - 2 - (i + 1) * bw - i
        buttons.append(
            f'  <rect x="{bx}" y="{by}" width="{bw}" height="{bh}" fill="#c0c0c0" '
            f'stroke="#808080" stroke-width="0.5"/>\n'
            f'  <path d="M{bx} {by + bh}V{by}H{bx + bw}" fill="none" stroke="#fff" '
            f'stroke-width="0.5"/>\n')
    points = lambda grow: " ".join(f"{x:.2f},{y:.2f}" for x, y in arrow_polygon(grow))
    # Scaled up, a dither would show as a checkerboard: the vector form gives
    # the client area the half transparency that the dither stands for.
    return (
        '<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 32 32">\n'
        f'  <rect x="{left + 0.5}" y="{top + 0.5}" width="{right - left - 1}" '
        f'height="{bottom - top - 1}" fill="#fff" fill-opacity="0.5" stroke="#000"/>\n'
        f'  <rect x="{left + 1}" y="{top + 1}" width="{right - left - 2}" height="{TITLE_HEIGHT}" '
        'fill="#000080"/>\n' + "".join(buttons) +
        f'  <polygon points="{points(HALO)}" fill="#fff"/>\n'
        f'  <polygon points="{points(0)}" fill="#000"/>\n'
        '</svg>\n')


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for size in (32, 48):
        with open(os.path.join(out, f"brelvane-{size}.png"), "wb") as f:
            f.write(draw(size).png())
    with open(os.path.join(out, "brelvane.svg"), "w", encoding="utf-8") as f:
        f.write(svg())


if __name__ == "__main__":
    main()
