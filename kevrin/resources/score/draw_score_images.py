#!/usr/bin/env python3
"""Draws the pictures of the reward flow (score cards, carousel arrows, tick, banner and the
empty-list picture) into Image/, and the demo gift pictures of the local service into
localservice/demofiles/gifts/. Python standard library only; run from anywhere."""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "Image")
GIFTS = os.path.join(HERE, "..", "..", "..", "localservice", "demofiles", "gifts")


class Canvas:
    def __init__(self, w, h, bg=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [list(bg) for _ in range(w * h)]

    def blend(self, x, y, rgba, cover=1.0):
        if not (0 <= x < self.w and 0 <= y < self.h) or cover <= 0:
            return
        r, g, b, a = rgba
        a = a / 255.0 * min(cover, 1.0)
        d = self.px[y * self.w + x]
        da = d[3] / 255.0
        oa = a + da * (1 - a)
        if oa <= 0:
            return
        for i, c in enumerate((r, g, b)):
            d[i] = int((c * a + d[i] * da * (1 - a)) / oa + 0.5)
        d[3] = int(oa * 255 + 0.5)

    def round_rect(self, x0, y0, x1, y1, radius, rgba, shade=None):
        for y in range(int(y0), int(math.ceil(y1))):
            for x in range(int(x0), int(math.ceil(x1))):
                cx = min(max(x + 0.5, x0 + radius), x1 - radius)
                cy = min(max(y + 0.5, y0 + radius), y1 - radius)
                dist = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                cover = radius + 0.5 - dist if radius > 0 else 1.0
                colour = shade(x, y) if shade else rgba
                self.blend(x, y, colour, min(1.0, cover))

    def circle(self, cx, cy, radius, rgba):
        for y in range(int(cy - radius - 1), int(cy + radius + 2)):
            for x in range(int(cx - radius - 1), int(cx + radius + 2)):
                dist = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                self.blend(x, y, rgba, min(1.0, radius + 0.5 - dist))

    def line(self, x0, y0, x1, y1, width, rgba):
        length = math.hypot(x1 - x0, y1 - y0) or 1
        for y in range(int(min(y0, y1) - width), int(max(y0, y1) + width + 1)):
            for x in range(int(min(x0, x1) - width), int(max(x0, x1) + width + 1)):
                px, py = x + 0.5, y + 0.5
                t = max(0, min(1, ((px - x0) * (x1 - x0) + (py - y0) * (y1 - y0)) / (length * length)))
                dist = math.hypot(px - (x0 + t * (x1 - x0)), py - (y0 + t * (y1 - y0)))
                self.blend(x, y, rgba, min(1.0, width / 2 + 0.5 - dist))

    def polygon(self, points, rgba):
        ys = [p[1] for p in points]
        for y in range(int(min(ys)), int(math.ceil(max(ys)))):
            for x in range(self.w):
                # four samples per pixel for soft edges
                inside = 0
                for sx, sy in ((0.25, 0.25), (0.75, 0.25), (0.25, 0.75), (0.75, 0.75)):
                    inside += point_in(points, x + sx, y + sy)
                if inside:
                    self.blend(x, y, rgba, inside / 4)

    def save(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        raw = b"".join(b"\x00" + bytes(v for p in self.px[y * self.w:(y + 1) * self.w] for v in p)
                       for y in range(self.h))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(png)


def point_in(points, x, y):
    inside = False
    j = len(points) - 1
    for i in range(len(points)):
        xi, yi = points[i]
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def star(cx, cy, outer, inner, turn=-math.pi / 2):
    pts = []
    for i in range(10):
        r = outer if i % 2 == 0 else inner
        a = turn + i * math.pi / 5
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def card_front():
    c = Canvas(208, 290)
    c.round_rect(4, 4, 204, 286, 18, None,
                 shade=lambda x, y: (255, int(170 + 50 * y / 290), int(60 + 40 * y / 290), 255))
    c.round_rect(18, 18, 190, 272, 12, (255, 255, 255, 60))
    c.polygon(star(104, 130, 58, 24), (255, 248, 220, 255))
    c.circle(104, 230, 10, (255, 255, 255, 140))
    return c


def card_back():
    c = Canvas(208, 290)
    c.round_rect(4, 4, 204, 286, 18, (255, 236, 214, 255))
    c.round_rect(14, 14, 194, 276, 12, (255, 247, 236, 255))
    c.polygon(star(104, 62, 20, 8), (244, 178, 92, 255))
    return c


def tick():
    c = Canvas(19, 11)
    c.line(2, 5, 7, 9.5, 2.2, (3, 181, 173, 255))
    c.line(7, 9.5, 17, 1.5, 2.2, (3, 181, 173, 255))
    return c


def arrow(left, fill):
    c = Canvas(36, 36)
    c.circle(18, 18, 17.5, fill)
    if left:
        c.line(21, 10, 13, 18, 3, (255, 255, 255, 255))
        c.line(13, 18, 21, 26, 3, (255, 255, 255, 255))
    else:
        c.line(15, 10, 23, 18, 3, (255, 255, 255, 255))
        c.line(23, 18, 15, 26, 3, (255, 255, 255, 255))
    return c


def prompt_bg():
    c = Canvas(235, 50)
    c.round_rect(0, 0, 235, 50, 25, None,
                 shade=lambda x, y: (int(255 - 20 * x / 235), int(120 + 30 * x / 235), 80, 235))
    return c


def empty_hint():
    c = Canvas(177, 129)
    c.round_rect(40, 50, 137, 120, 8, (230, 234, 240, 255))
    c.round_rect(32, 36, 145, 56, 6, (214, 220, 230, 255))
    c.round_rect(82, 36, 95, 120, 2, (200, 208, 220, 255))
    c.circle(74, 26, 12, (214, 220, 230, 255))
    c.circle(103, 26, 12, (214, 220, 230, 255))
    return c


def gift(kind):
    c = Canvas(240, 240, (255, 255, 255, 255))
    if kind == "bear":
        c.round_rect(0, 0, 240, 240, 0, (255, 240, 225, 255))
        for x in (70, 170):
            c.circle(x, 70, 30, (170, 110, 60, 255))
        c.circle(120, 130, 80, (190, 130, 75, 255))
        c.circle(120, 160, 32, (240, 210, 170, 255))
        for x in (92, 148):
            c.circle(x, 112, 9, (40, 30, 25, 255))
        c.circle(120, 148, 10, (40, 30, 25, 255))
    elif kind == "rocket":
        c.round_rect(0, 0, 240, 240, 0, (225, 238, 255, 255))
        c.polygon([(120, 20), (160, 80), (160, 170), (80, 170), (80, 80)], (235, 240, 245, 255))
        c.polygon([(80, 120), (50, 190), (80, 170)], (220, 70, 70, 255))
        c.polygon([(160, 120), (190, 190), (160, 170)], (220, 70, 70, 255))
        c.circle(120, 100, 18, (80, 160, 230, 255))
        c.polygon([(95, 170), (145, 170), (120, 225)], (255, 170, 40, 255))
    elif kind == "book":
        c.round_rect(0, 0, 240, 240, 0, (235, 250, 240, 255))
        c.round_rect(40, 50, 200, 190, 8, (60, 150, 110, 255))
        c.round_rect(52, 62, 188, 178, 4, (250, 250, 245, 255))
        c.line(120, 62, 120, 178, 3, (60, 150, 110, 255))
        for y in (90, 115, 140):
            c.line(66, y, 108, y, 3, (180, 190, 185, 255))
            c.line(132, y, 174, y, 3, (180, 190, 185, 255))
    else:
        c.round_rect(0, 0, 240, 240, 0, (255, 245, 230, 255))
        c.circle(120, 120, 85, (250, 120, 60, 255))
        c.line(40, 120, 200, 120, 5, (120, 50, 20, 255))
        c.line(120, 36, 120, 204, 5, (120, 50, 20, 255))
    return c


def main():
    card_front().save(os.path.join(OUT, "card_front.png"))
    card_back().save(os.path.join(OUT, "card_back.png"))
    tick().save(os.path.join(OUT, "selected.png"))
    for left, name in ((True, "switch_left"), (False, "switch_right")):
        arrow(left, (190, 198, 210, 255)).save(os.path.join(OUT, name + ".png"))
        arrow(left, (3, 181, 173, 255)).save(os.path.join(OUT, name + "_hover.png"))
        arrow(left, (2, 140, 134, 255)).save(os.path.join(OUT, name + "_pre.png"))
    prompt_bg().save(os.path.join(OUT, "prompt_bg.png"))
    empty_hint().save(os.path.join(OUT, "empty_gift.png"))
    for kind in ("bear", "rocket", "book", "ball"):
        gift(kind).save(os.path.join(GIFTS, kind + ".png"))


if __name__ == "__main__":
    main()
