#!/usr/bin/env python3
"""Draws the pictures of the course list tip panel and the score card.

Standard library only; the PNG helpers come from draw_skin_images.py beside this file.
Pictures are drawn at twice the size they are shown at. Run it from anywhere:
    python3 kevrin/resources/skin/draw_course_images.py
"""
import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from draw_skin_images import blank, blend, circle_dist, paint, rect_dist, seg_dist, write_png  # noqa: E402

TEAL = (0x03, 0xB5, 0xAD, 255)
PALE = (0xDD, 0xF4, 0xF1, 255)
GREY = (0xC4, 0xC9, 0xD1, 255)
DARK = (0x8A, 0x93, 0xA3, 255)
WHITE = (0xFF, 0xFF, 0xFF, 255)
ORANGE = (0xFF, 0x9F, 0x2E, 255)


def ring(px, py, cx, cy, r, half_width):
    return abs(circle_dist(px, py, cx, cy, r)) - half_width


def ground(img, w, h):
    """A soft pale ellipse the figure stands on."""
    paint(img, PALE, lambda x, y: math.hypot((x - w / 2.0) / (w * 0.36), (y - h * 0.86) / (h * 0.06)) - 1.0)


def no_class():
    """A calendar page without entries."""
    w, h = 320, 240
    img = blank(w, h)
    ground(img, w, h)
    paint(img, WHITE, lambda x, y: rect_dist(x, y, 90, 52, 230, 192, 14))
    paint(img, GREY, lambda x, y: abs(rect_dist(x, y, 90, 52, 230, 192, 14)) - 2.5)
    paint(img, TEAL, lambda x, y: rect_dist(x, y, 90, 52, 230, 88, 14) if y < 76 else rect_dist(x, y, 90, 52, 230, 88))
    for cx in (124, 196):
        paint(img, DARK, lambda x, y, cx=cx: seg_dist(x, y, cx, 40, cx, 64, 5))
    for row in range(3):
        for col in range(4):
            x0, y0 = 108 + col * 28, 104 + row * 28
            paint(img, PALE, lambda x, y, x0=x0, y0=y0: rect_dist(x, y, x0, y0, x0 + 18, y0 + 18, 4))
    return w, h, img


def no_history():
    """A clock turned back."""
    w, h = 320, 240
    img = blank(w, h)
    ground(img, w, h)
    paint(img, WHITE, lambda x, y: circle_dist(x, y, 160, 118, 70))
    paint(img, TEAL, lambda x, y: ring(x, y, 160, 118, 70, 5))
    paint(img, DARK, lambda x, y: min(seg_dist(x, y, 160, 118, 160, 74, 5), seg_dist(x, y, 160, 118, 192, 134, 5)))
    paint(img, TEAL, lambda x, y: circle_dist(x, y, 160, 118, 9))
    # the arrow of the turn, on the upper left of the rim
    paint(img, ORANGE, lambda x, y: min(seg_dist(x, y, 94, 70, 100, 96, 5), seg_dist(x, y, 100, 96, 124, 86, 5)))
    return w, h, img


def no_result():
    """A magnifier over nothing; 200 x 151 so that its half size rounds."""
    w, h = 200, 151
    img = blank(w, h)
    ground(img, w, h)
    paint(img, WHITE, lambda x, y: circle_dist(x, y, 88, 66, 40))
    paint(img, TEAL, lambda x, y: ring(x, y, 88, 66, 40, 5))
    paint(img, DARK, lambda x, y: seg_dist(x, y, 118, 96, 146, 124, 8))
    paint(img, GREY, lambda x, y: min(seg_dist(x, y, 74, 52, 102, 80, 4), seg_dist(x, y, 102, 52, 74, 80, 4)))
    return w, h, img


def no_network():
    """A cloud with a broken link."""
    w, h = 320, 240
    img = blank(w, h)
    ground(img, w, h)

    def cloud(x, y):
        return min(circle_dist(x, y, 128, 118, 38), circle_dist(x, y, 172, 100, 50),
                   circle_dist(x, y, 212, 124, 32), rect_dist(x, y, 110, 118, 228, 156, 18))

    paint(img, PALE, cloud)
    paint(img, TEAL, lambda x, y: abs(cloud(x, y)) - 3)
    paint(img, ORANGE, lambda x, y: seg_dist(x, y, 126, 66, 214, 176, 6))
    paint(img, WHITE, lambda x, y: seg_dist(x, y, 126, 66, 214, 176, 2))
    return w, h, img


def searching():
    """A magnifier with three dots of a running search."""
    w, h = 320, 240
    img = blank(w, h)
    ground(img, w, h)
    paint(img, WHITE, lambda x, y: circle_dist(x, y, 146, 104, 58))
    paint(img, TEAL, lambda x, y: ring(x, y, 146, 104, 58, 6))
    paint(img, DARK, lambda x, y: seg_dist(x, y, 190, 148, 226, 184, 10))
    for i, cx in enumerate((118, 146, 174)):
        color = (TEAL[0], TEAL[1], TEAL[2], 110 + 70 * i)
        paint(img, color, lambda x, y, cx=cx: circle_dist(x, y, cx, 104, 9))
    return w, h, img


def gift():
    """The score card's picture while the gift's own is missing."""
    w, h = 100, 100
    img = blank(w, h)
    paint(img, PALE, lambda x, y: rect_dist(x, y, 0, 0, 100, 100, 12))
    paint(img, ORANGE, lambda x, y: rect_dist(x, y, 24, 44, 76, 82, 4))
    paint(img, (0xFF, 0xB8, 0x5C, 255), lambda x, y: rect_dist(x, y, 20, 34, 80, 48, 4))
    paint(img, TEAL, lambda x, y: min(rect_dist(x, y, 45, 34, 55, 82), ring(x, y, 41, 28, 8, 3), ring(x, y, 59, 28, 8, 3)))
    return w, h, img


# ---- animated GIF ----

def lzw(indices, min_size):
    """GIF flavour of LZW: variable code width, a clear code when the table is full."""
    clear, end = 1 << min_size, (1 << min_size) + 1
    out, bits, nbits = bytearray(), 0, 0
    width = min_size + 1

    def emit(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    table = {(i,): i for i in range(clear)}
    next_code = end + 1
    emit(clear)
    current = ()
    for value in indices:
        candidate = current + (value,)
        if candidate in table:
            current = candidate
            continue
        emit(table[current])
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            emit(clear)
            table = {(i,): i for i in range(clear)}
            next_code = end + 1
            width = min_size + 1
        current = (value,)
    if current:
        emit(table[current])
    emit(end)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def write_gif(path, width, height, frames, palette, delay_cs):
    """frames: lists of palette indices, row by row; index 0 is transparent."""
    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", width, height, 0xF7, 0, 0)
    for i in range(256):
        data += bytes(palette[i] if i < len(palette) else (0, 0, 0))
    data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for frame in frames:
        data += struct.pack("<BBBBHBB", 0x21, 0xF9, 4, 0x09, delay_cs, 0, 0)  # restore to background
        data += struct.pack("<BHHHHB", 0x2C, 0, 0, width, height, 0)
        data.append(8)
        packed = lzw(frame, 8)
        for start in range(0, len(packed), 255):
            block = packed[start:start + 255]
            data.append(len(block))
            data += block
        data.append(0)
    data.append(0x3B)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(bytes(data))


def loading_frames():
    """Twelve dots on a ring, the bright one going round; blended on white."""
    size, dots, steps = 96, 12, 12
    levels = 32
    palette = [(0xFF, 0xFF, 0xFF)]
    for i in range(1, 256):
        t = min(1.0, (i - 1) / float(levels - 1)) if i <= levels else 1.0
        palette.append(tuple(int(round(255 + (c - 255) * t)) for c in TEAL[:3]))
    frames = []
    for step in range(steps):
        img = blank(size, size)
        for d in range(dots):
            angle = 2 * math.pi * d / dots - math.pi / 2
            cx, cy = 48 + 32 * math.cos(angle), 48 + 32 * math.sin(angle)
            age = (step - d) % dots
            alpha = int(round(255 * max(0.15, 1.0 - age / float(dots))))
            paint(img, (TEAL[0], TEAL[1], TEAL[2], alpha), lambda x, y, cx=cx, cy=cy: circle_dist(x, y, cx, cy, 6))
        frame = []
        for row in img:
            for _, _, _, a in row:
                frame.append(0 if a == 0 else 1 + int(round(a / 255.0 * (levels - 1))))
        frames.append(frame)
    return size, size, frames, palette


def main():
    schedule = lambda name: os.path.join(HERE, "Image", "Content", "schedule", name)
    write_png(schedule("image_no_class.png"), *no_class())
    write_png(schedule("image_no_history.png"), *no_history())
    write_png(schedule("image_no_result.png"), *no_result())
    write_png(schedule("image_no_network.png"), *no_network())
    write_png(schedule("image_searching.png"), *searching())
    w, h, frames, palette = loading_frames()
    write_gif(schedule("loading.gif"), w, h, frames, palette, 8)
    write_png(os.path.join(HERE, "Image", "Score", "default_img.png"), *gift())


if __name__ == "__main__":
    main()
