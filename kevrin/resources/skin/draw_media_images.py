#!/usr/bin/env python3
"""Draws the images of the media mask and strip (play, pause, loop buttons, slider handle,
pause icon, key-time mark and label, loading backdrop) and the loading animation GIF.

Standard library only; reuses the drawing helpers of draw_skin_images.py. Run it from anywhere:
    python3 kevrin/resources/skin/draw_media_images.py
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from draw_skin_images import (HERE, blank, circle_dist, paint, rect_dist, seg_dist,  # noqa: E402
                              write_png)

WHITE = (255, 255, 255, 255)
DARK = (0, 0, 0, 178)
ORANGE = (0xFF, 0x8A, 0x00, 255)


def triangle_dist(px, py, pts):
    """Signed distance to a convex triangle (negative inside)."""
    edges = [(pts[i], pts[(i + 1) % 3]) for i in range(3)]
    outside = max(((bx - ax) * (py - ay) - (by - ay) * (px - ax)) / math.hypot(bx - ax, by - ay)
                  for (ax, ay), (bx, by) in edges)
    return outside


def play():
    img = blank(40, 40)
    paint(img, WHITE, lambda x, y: triangle_dist(x, y, [(12, 8), (12, 32), (32, 20)]))
    return 40, 40, img


def pause():
    img = blank(40, 40)
    paint(img, WHITE, lambda x, y: min(rect_dist(x, y, 10, 8, 16, 32, 1.5), rect_dist(x, y, 24, 8, 30, 32, 1.5)))
    return 40, 40, img


def loop(on):
    img = blank(60, 40)
    if on:
        # Two arcs of a loop with an arrow head.
        paint(img, WHITE, lambda x, y: min(abs(rect_dist(x, y, 12, 10, 48, 30, 9)) - 1.6,
                                           seg_dist(x, y, 40, 6, 46, 10, 1.6), seg_dist(x, y, 40, 14, 46, 10, 1.6)))
    else:
        # A straight arrow: played once.
        paint(img, WHITE, lambda x, y: min(seg_dist(x, y, 10, 20, 48, 20, 1.6), seg_dist(x, y, 40, 13, 48, 20, 1.6),
                                           seg_dist(x, y, 40, 27, 48, 20, 1.6)))
    return 60, 40, img


def slider():
    img = blank(40, 40)
    paint(img, WHITE, lambda x, y: circle_dist(x, y, 20, 20, 12))
    return 40, 40, img


def stop_icon():
    img = blank(120, 120)
    paint(img, DARK, lambda x, y: circle_dist(x, y, 60, 60, 58))
    paint(img, WHITE, lambda x, y: min(rect_dist(x, y, 44, 38, 54, 82, 2), rect_dist(x, y, 66, 38, 76, 82, 2)))
    return 120, 120, img


def mark():
    img = blank(8, 28)
    paint(img, ORANGE, lambda x, y: rect_dist(x, y, 0, 0, 8, 28, 2))
    return 8, 28, img


def course_time():
    img = blank(152, 66)
    paint(img, DARK, lambda x, y: min(rect_dist(x, y, 0, 0, 152, 54, 8),
                                      triangle_dist(x, y, [(66, 54), (86, 54), (76, 66)])))
    return 152, 66, img


def loading_bg():
    img = blank(120, 120)
    paint(img, DARK, lambda x, y: rect_dist(x, y, 0, 0, 120, 120, 16))
    return 120, 120, img


def spinner_frames(size=48, count=8):
    """Frames of eight spokes, the bright one going round; palette indices per pixel."""
    frames = []
    for f in range(count):
        img = blank(size, size)
        for s in range(count):
            angle = 2 * math.pi * s / count
            level = 255 - ((s - f) % count) * 28
            ax, ay = size / 2 + 8 * math.cos(angle), size / 2 + 8 * math.sin(angle)
            bx, by = size / 2 + 18 * math.cos(angle), size / 2 + 18 * math.sin(angle)
            paint(img, (255, 255, 255, level), lambda x, y: seg_dist(x, y, ax, ay, bx, by, 2.2))
        frames.append(img)
    return frames


def lzw(indices, min_bits=8):
    """GIF LZW with a clear code before the table fills, so codes stay 9 bits wide."""
    clear, end = 1 << min_bits, (1 << min_bits) + 1
    out, acc, nbits = bytearray(), 0, 0

    def emit(code, width=9):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    emit(clear)
    for i, value in enumerate(indices):
        if i and i % 250 == 0:
            emit(clear)
        emit(value)
    emit(end)
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def write_gif(path, frames, delay_cs=8):
    """Grey levels on transparent: palette entry k is grey k, entry 0 transparent."""
    height, width = len(frames[0]), len(frames[0][0])
    palette = b"".join(bytes((k, k, k)) for k in range(256))
    data = b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF7, 0, 0) + palette
    data += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    for img in frames:
        indices = [0 if a < 64 else max(1, round(a * r / 255)) for row in img for (r, g, b, a) in row]
        data += b"\x21\xf9\x04" + struct.pack("<BHB", 0x09, delay_cs, 0) + b"\x00"
        data += b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0) + b"\x08"
        block = lzw(indices)
        for i in range(0, len(block), 255):
            part = block[i:i + 255]
            data += bytes((len(part),)) + part
        data += b"\x00"
    data += b"\x3b"
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    out = lambda *parts: os.path.join(HERE, "Image", *parts)
    write_png(out("Bottombar", "play.png"), *play())
    write_png(out("Bottombar", "pause.png"), *pause())
    write_png(out("Bottombar", "loop.png"), *loop(True))
    write_png(out("Bottombar", "not_loop.png"), *loop(False))
    write_png(out("Bottombar", "slider.png"), *slider())
    write_png(out("Replay", "icon_stop.png"), *stop_icon())
    write_png(out("Replay", "icon_mark.png"), *mark())
    write_png(out("Replay", "icon_course_time.png"), *course_time())
    write_png(out("Common", "loading_bg.png"), *loading_bg())
    write_gif(out("Main", "ReloadIcon.gif"), spinner_frames())


if __name__ == "__main__":
    main()
