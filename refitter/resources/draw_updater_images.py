#!/usr/bin/env python3
"""Draws the update window's pictures (background, title buttons, logo, buttons, result
marks) and its window icon. Standard library only; run it again after changing a shape:
    python3 refitter/resources/draw_updater_images.py
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TEAL = (52, 191, 206)
GREEN = (34, 219, 136)
ACCENT = (3, 181, 173)
GREY = (153, 153, 153)
RED = (242, 96, 84)
CLEAR = (0, 0, 0, 0)
SAMPLES = 3


def encode_png(width, height, shade):
    """shade(x, y) -> (r, g, b, a) at a point; each pixel averages SAMPLES x SAMPLES points."""
    rows = bytearray()
    n = SAMPLES * SAMPLES
    for y in range(height):
        rows.append(0)
        for x in range(width):
            r = g = b = a = 0.0
            for j in range(SAMPLES):
                for i in range(SAMPLES):
                    pr, pg, pb, pa = shade(x + (i + 0.5) / SAMPLES, y + (j + 0.5) / SAMPLES)
                    r += pr * pa
                    g += pg * pa
                    b += pb * pa
                    a += pa
            if a <= 0:
                rows += bytes(4)
            else:
                rows += bytes((round(r / a), round(g / a), round(b / a), round(a / n)))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def save(name, width, height, shade):
    path = os.path.join(HERE, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(encode_png(width, height, shade))


def blend(c1, c2, t):
    t = min(max(t, 0.0), 1.0)
    return tuple(round(p + (q - p) * t) for p, q in zip(c1, c2))


def in_round_rect(x, y, left, top, right, bottom, radius):
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def near_segment(x, y, ax, ay, bx, by, width):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    px, py = ax + t * dx, ay + t * dy
    return (x - px) ** 2 + (y - py) ** 2 <= (width / 2) ** 2


def background(x, y):
    # White page with a thin gradient strip along the top edge.
    if y < 4:
        return (*blend(TEAL, GREEN, x / 680), 255)
    return (255, 255, 255, 255)


def minimise(x, y):
    return (*GREY, 255) if near_segment(x, y, 7, 13, 18, 13, 1.6) else CLEAR


def close(x, y):
    on = near_segment(x, y, 7.5, 7.5, 17.5, 17.5, 1.6) or near_segment(x, y, 17.5, 7.5, 7.5, 17.5, 1.6)
    return (*GREY, 255) if on else CLEAR


def mark(size):
    """The product mark: a gradient tile with a white arrow pointing up."""
    def shade(x, y):
        if not in_round_rect(x, y, 0, 0, size, size, size * 0.22):
            return CLEAR
        u, v = x / size, y / size
        arrow = (near_segment(u, v, 0.5, 0.26, 0.5, 0.74, 0.12)
                 or near_segment(u, v, 0.5, 0.26, 0.3, 0.46, 0.12)
                 or near_segment(u, v, 0.5, 0.26, 0.7, 0.46, 0.12))
        return (255, 255, 255, 255) if arrow else (*blend(TEAL, GREEN, (u + v) / 2), 255)
    return shade


def logo(x, y):
    # The mark, then three rounded bars standing in for the product name.
    tile = mark(50)
    if x < 50:
        return tile(x, y)
    for row, length in ((14, 90), (25, 70), (36, 50)):
        if in_round_rect(x, y, 60, row - 3, 60 + length, row + 3, 3):
            return (*blend(TEAL, GREEN, (x - 60) / 90), 255)
    return CLEAR


def outline_button(fill):
    def shade(x, y):
        if not in_round_rect(x, y, 0, 0, 180, 48, 2):
            return CLEAR
        if not in_round_rect(x, y, 1, 1, 179, 47, 1.5):
            return (*ACCENT, 255)
        return (*fill, 255)
    return shade


def filled_button(light):
    def shade(x, y):
        if not in_round_rect(x, y, 0, 0, 180, 48, 2):
            return CLEAR
        base = blend(TEAL, GREEN, x / 180)
        return (*blend(base, (255, 255, 255) if light > 0 else (0, 0, 0), abs(light)), 255)
    return shade


def result(colour, succeeded):
    def shade(x, y):
        c = 53
        if (x - c) ** 2 + (y - c) ** 2 > 50 ** 2:
            return CLEAR
        if succeeded:
            sign = near_segment(x, y, 31, 55, 47, 71, 8) or near_segment(x, y, 47, 71, 76, 38, 8)
        else:
            sign = near_segment(x, y, 36, 36, 70, 70, 8) or near_segment(x, y, 70, 36, 36, 70, 8)
        return (255, 255, 255, 255) if sign else (*colour, 255)
    return shade


def save_icon(name, size):
    png = encode_png(size, size, mark(size))
    entry = struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(png), 6 + 16)
    path = os.path.join(HERE, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(struct.pack("<HHH", 0, 1, 1) + entry + png)


def main():
    save("image/bg.png", 680, 397, background)
    save("image/icon_min.png", 25, 25, minimise)
    save("image/icon_close.png", 25, 25, close)
    save("image/icon-151x50.png", 151, 50, logo)
    save("image/button_normal.png", 180, 48, outline_button((255, 255, 255)))
    save("image/button_hover.png", 180, 48, outline_button((230, 247, 246)))
    save("image/button_pressed.png", 180, 48, outline_button((204, 239, 237)))
    save("image/button1_normal.png", 180, 48, filled_button(0.0))
    save("image/button1_hover.png", 180, 48, filled_button(0.15))
    save("image/button1_pressed.png", 180, 48, filled_button(-0.12))
    save("image/bg_succ.png", 106, 106, result(GREEN, True))
    save("image/bg_failed.png", 106, 106, result(RED, False))
    save_icon("Icon/logo.ico", 64)


if __name__ == "__main__":
    main()
