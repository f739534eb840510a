#!/usr/bin/env python3
"""Draws the login windows' images (logo, avatars, tab marks, eye, back arrow) and writes
the waiting animation. Standard library only; images at twice the widget size.
    python3 kevrin/resources/login/draw_login_images.py
"""
import json
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TEAL = (3, 181, 173)
GREEN = (34, 219, 136)


def write_png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a); 4x4 supersampling, straight alpha."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(4):
                for sx in range(4):
                    r, g, b, a = pixel(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            a = acc[3] / 16
            if a > 0:
                raw += bytes((round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(a)))
            else:
                raw += bytes((0, 0, 0, 0))

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)


def mix(c1, c2, t):
    return tuple(round(a + (b - a) * t) for a, b in zip(c1, c2))


def avatar(size):
    c = size / 2

    def px(x, y):
        dx, dy = x - c, y - c
        if dx * dx + dy * dy > c * c:
            return (0, 0, 0, 0)
        head = (dx) ** 2 + (y - size * 0.40) ** 2 <= (size * 0.17) ** 2
        body = (dx / (size * 0.30)) ** 2 + ((y - size * 0.88) / (size * 0.30)) ** 2 <= 1
        if head or body:
            return (255, 255, 255, 255)
        return (*mix(TEAL, GREEN, x / size), 255)
    return px


def logo(x, y):
    s = 128
    r = 28
    cx = min(max(x, r), s - r)
    cy = min(max(y, r), s - r)
    if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
        return (0, 0, 0, 0)
    # A white "play" mark on the gradient card.
    inside = x > 48 and abs(y - 64) < (96 - x) * 0.6 and x < 96
    return (255, 255, 255, 255) if inside else (*mix(TEAL, GREEN, x / s), 255)


def tab_mark(x, y):
    # A short gradient bar under the checked tab's text.
    if 40 <= y < 46 and 66 <= x < 126:
        return (*mix(TEAL, GREEN, (x - 66) / 60), 255)
    return (0, 0, 0, 0)


def splitter(x, y):
    return (204, 204, 204, 255)


def eye(open_):
    def px(x, y):
        cx, cy = 16, 16
        ex = ((x - cx) / 13) ** 2 + ((y - cy) / 7) ** 2
        ring = 0.75 <= ex <= 1.0
        pupil = (x - cx) ** 2 + (y - cy) ** 2 <= 12 if open_ else False
        slash = (not open_) and abs((x - cx) - (y - cy)) < 1.2 and abs(x - cx) < 12
        return (127, 137, 154, 255) if (ring or pupil or slash) else (0, 0, 0, 0)
    return px


def back(color):
    def px(x, y):
        # A "<" of two strokes.
        d1 = abs((y - 20) + (x - 14) * 1.0) / math.sqrt(2)
        d2 = abs((y - 20) - (x - 14) * 1.0) / math.sqrt(2)
        on = (x >= 14 and x <= 26) and (d1 < 1.6 and y <= 20 or d2 < 1.6 and y >= 20)
        return (*color, 255) if on else (0, 0, 0, 0)
    return px


def pencil(x, y):
    # A pencil leaning right: a thick diagonal stroke with a dark tip.
    u = (x + y) / math.sqrt(2) - 22.6
    v = (x - y) / math.sqrt(2)
    if abs(u) < 3.2 and -12 < v < 10:
        return (*(TEAL if v < 6 else (51, 51, 51)), 255)
    return (0, 0, 0, 0)


def waiting_animation():
    """Three dots that grow and shrink one after the other, 60 frames at 30 fps."""
    layers = []
    for i in range(3):
        start = i * 10
        keys = [
            {"t": start, "s": [60, 60, 100], "e": [100, 100, 100],
             "i": {"x": [0.5, 0.5, 0.5], "y": [1, 1, 1]}, "o": {"x": [0.5, 0.5, 0.5], "y": [0, 0, 0]}},
            {"t": start + 15, "s": [100, 100, 100], "e": [60, 60, 100],
             "i": {"x": [0.5, 0.5, 0.5], "y": [1, 1, 1]}, "o": {"x": [0.5, 0.5, 0.5], "y": [0, 0, 0]}},
            {"t": start + 30},
        ]
        layers.append({
            "ddd": 0, "ind": i + 1, "ty": 4, "nm": "dot%d" % i, "sr": 1,
            "ks": {"o": {"a": 0, "k": 100}, "r": {"a": 0, "k": 0},
                   "p": {"a": 0, "k": [30 + i * 30, 20, 0]}, "a": {"a": 0, "k": [0, 0, 0]},
                   "s": {"a": 1, "k": keys}},
            "ao": 0,
            "shapes": [{"ty": "gr", "nm": "g", "it": [
                {"ty": "el", "nm": "e", "d": 1, "p": {"a": 0, "k": [0, 0]}, "s": {"a": 0, "k": [16, 16]}},
                {"ty": "fl", "nm": "f", "c": {"a": 0, "k": [c / 255 for c in mix(TEAL, GREEN, i / 2)] + [1]},
                 "o": {"a": 0, "k": 100}, "r": 1},
                {"ty": "tr", "p": {"a": 0, "k": [0, 0]}, "a": {"a": 0, "k": [0, 0]},
                 "s": {"a": 0, "k": [100, 100]}, "r": {"a": 0, "k": 0}, "o": {"a": 0, "k": 100}},
            ]}],
            "ip": 0, "op": 60, "st": 0, "bm": 0,
        })
    return {"v": "5.5.2", "fr": 30, "ip": 0, "op": 60, "w": 120, "h": 40, "nm": "logining",
            "ddd": 0, "assets": [], "layers": layers}


def main():
    write_png(os.path.join(HERE, "Icon/logo.png"), 128, 128, logo)
    write_png(os.path.join(HERE, "Image/icon_login_avatar.png"), 200, 200, avatar(200))
    write_png(os.path.join(HERE, "Image/default_avatar.png"), 120, 120, avatar(120))
    write_png(os.path.join(HERE, "Image/tab_checked.png"), 192, 48, tab_mark)
    write_png(os.path.join(HERE, "Image/tab_splitter.png"), 2, 28, splitter)
    write_png(os.path.join(HERE, "Image/eye_open.png"), 32, 32, eye(True))
    write_png(os.path.join(HERE, "Image/eye_close.png"), 32, 32, eye(False))
    write_png(os.path.join(HERE, "Image/back_normal.png"), 40, 40, back((127, 137, 154)))
    write_png(os.path.join(HERE, "Image/back_hover.png"), 40, 40, back(TEAL))
    write_png(os.path.join(HERE, "Image/edit_pencil.png"), 32, 32, pencil)
    with open(os.path.join(HERE, "Image/logining.json"), "w") as f:
        json.dump(waiting_animation(), f, separators=(",", ":"))


if __name__ == "__main__":
    main()
