#!/usr/bin/env python3
"""Draws the class tools' artwork (dice, race, timer and the close button) at double
density, and the timer's alert sound.

Standard library only. Run it from anywhere:
    python3 kevrin/resources/gadgets/draw_gadget_images.py
"""
import math
import os
import struct
import wave
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
QML = os.path.join(HERE, "Qml", "Gadgets")


def write_png(path, width, height, pixel):
    """An RGBA PNG; pixel(x, y) gives (r, g, b, a)."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows += bytes(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(bytes(rows), 9)))
        out.write(chunk(b"IEND", b""))


def coverage(d):
    """Anti-aliased edge: 1 inside (d < 0), 0 outside."""
    return max(0.0, min(1.0, 0.5 - d))


def over(dst, src, alpha):
    """src (r, g, b) over dst (r, g, b, a) with coverage alpha."""
    if alpha <= 0:
        return dst
    r, g, b, a = dst
    sa = alpha
    na = sa + (a / 255.0) * (1 - sa)
    if na <= 0:
        return (0, 0, 0, 0)
    def mix(s, d):
        return int((s * sa + d * (a / 255.0) * (1 - sa)) / na)
    return (mix(src[0], r), mix(src[1], g), mix(src[2], b), int(na * 255))


def rounded_rect_distance(x, y, w, h, r):
    qx = abs(x - w / 2.0) - (w / 2.0 - r)
    qy = abs(y - h / 2.0) - (h / 2.0 - r)
    outside = math.hypot(max(qx, 0), max(qy, 0))
    return outside + min(max(qx, qy), 0) - r


def segment_distance(px, py, ax, ay, bx, by):
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * vx + (py - ay) * vy) / float(vx * vx + vy * vy or 1)))
    return math.hypot(px - (ax + t * vx), py - (ay + t * vy))


# --- the close button -------------------------------------------------------------------

def close_button(path, ring, cross):
    size = 40
    c = size / 2.0

    def pixel(x, y):
        px, py = x + 0.5, y + 0.5
        out = (0, 0, 0, 0)
        out = over(out, ring, coverage(math.hypot(px - c, py - c) - 18))
        d = min(segment_distance(px, py, 13, 13, 27, 27), segment_distance(px, py, 27, 13, 13, 27))
        return over(out, cross, coverage(d - 1.8))
    write_png(path, size, size, pixel)


# --- round buttons of the dice and the race ---------------------------------------------

def circle_button(path, size, face, rim):
    c = size / 2.0

    def pixel(x, y):
        px, py = x + 0.5, y + 0.5
        r = math.hypot(px - c, py - c)
        out = (0, 0, 0, 0)
        out = over(out, (0, 0, 0), 0.18 * coverage(r - (c - 2)))
        out = over(out, rim, coverage(r - (c - 6)))
        return over(out, face, coverage(r - (c - 12)))
    write_png(path, size, size, pixel)


PIPS = {
    1: [(0, 0)],
    2: [(-1, -1), (1, 1)],
    3: [(-1, -1), (0, 0), (1, 1)],
    4: [(-1, -1), (1, -1), (-1, 1), (1, 1)],
    5: [(-1, -1), (1, -1), (0, 0), (-1, 1), (1, 1)],
    6: [(-1, -1), (1, -1), (-1, 0), (1, 0), (-1, 1), (1, 1)],
}


def dice_face(path, pips, angle=0.0):
    size = 100
    c = size / 2.0
    cos, sin = math.cos(angle), math.sin(angle)

    def pixel(x, y):
        px, py = x + 0.5 - c, y + 0.5 - c
        # Rotated frames of the tumbling dice.
        rx, ry = px * cos + py * sin, -px * sin + py * cos
        out = (0, 0, 0, 0)
        d = rounded_rect_distance(rx + 38, ry + 38, 76, 76, 14)
        out = over(out, (214, 220, 230), coverage(d))
        out = over(out, (255, 255, 255), coverage(d + 3))
        for gx, gy in pips:
            colour = (231, 18, 44) if len(pips) == 1 else (40, 48, 64)
            radius = 11 if len(pips) == 1 else 7
            out = over(out, colour, coverage(math.hypot(rx - gx * 20, ry - gy * 20) - radius))
        return out
    write_png(path, size, size, pixel)


# --- the timer ----------------------------------------------------------------------------

SEGMENTS = {
    0: "abcdef", 1: "bc", 2: "abged", 3: "abgcd", 4: "fgbc",
    5: "afgcd", 6: "afgedc", 7: "abc", 8: "abcdefg", 9: "abcdfg",
}


def digit_image(path, digit, colour, mirrored=False, fade=1.0):
    w, h = 44, 70
    lines = {
        "a": (10, 8, 34, 8), "b": (34, 8, 34, 35), "c": (34, 35, 34, 62), "d": (10, 62, 34, 62),
        "e": (10, 35, 10, 62), "f": (10, 8, 10, 35), "g": (10, 35, 34, 35),
    }

    def pixel(x, y):
        px, py = x + 0.5, (h - y - 0.5) if mirrored else y + 0.5
        d = min(segment_distance(px, py, *lines[s]) for s in SEGMENTS[digit])
        alpha = coverage(d - 3.6)
        if mirrored:
            alpha *= 0.35 * (1 - py / float(h)) * fade
        return over((0, 0, 0, 0), colour, alpha)
    write_png(path, w, h, pixel)


def box_image(path):
    w, h = 340, 200

    def pixel(x, y):
        px, py = x + 0.5, y + 0.5
        out = (0, 0, 0, 0)
        d = rounded_rect_distance(px, py, w, h, 24)
        out = over(out, (0, 0, 0), 0.15 * coverage(d + 2))
        out = over(out, (46, 56, 76), coverage(d + 6))
        return over(out, (62, 74, 98), coverage(d + 14))
    write_png(path, w, h, pixel)


def arrow_button(path, up, shade):
    w, h = 56, 28

    def pixel(x, y):
        px, py = x + 0.5, y + 0.5
        tip, base = (8, 20) if up else (20, 8)
        d = min(segment_distance(px, py, 28, tip, 18, base), segment_distance(px, py, 28, tip, 38, base))
        return over((0, 0, 0, 0), shade, coverage(d - 2.5))
    write_png(path, w, h, pixel)


def function_button(path, fill, label):
    w, h = 120, 40

    def pixel(x, y):
        px, py = x + 0.5, y + 0.5
        out = over((0, 0, 0, 0), fill, coverage(rounded_rect_distance(px, py, w, h, 20)))
        if label == "start":
            inside = 52 <= px <= 72 and abs(py - 20) <= (72 - px) * 0.55
            return over(out, (255, 255, 255), 1.0 if inside else 0.0)
        r = math.hypot(px - 60, py - 20)
        ang = math.atan2(py - 20, px - 60)
        ring = coverage(abs(r - 9) - 2.2) if ang > -2.2 else 0.0
        head = coverage(segment_distance(px, py, 50, 8, 55, 14) - 2.2)
        return over(out, (255, 255, 255), max(ring, head))
    write_png(path, w, h, pixel)


def alert_sound(path):
    rate = 22050
    frames = bytearray()
    for n in range(int(rate * 1.2)):
        t = n / float(rate)
        beep = (t % 0.3) < 0.18
        value = 0.45 * math.sin(2 * math.pi * 880 * t) if beep else 0.0
        frames += struct.pack("<h", int(value * 32767))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(bytes(frames))


def main():
    image = os.path.join(QML, "Image")
    close_button(os.path.join(image, "CloseButton.png"), (150, 160, 178), (255, 255, 255))
    close_button(os.path.join(image, "CloseButtonHovered.png"), (231, 18, 44), (255, 255, 255))
    close_button(os.path.join(image, "CloseButtonPressed.png"), (170, 12, 32), (230, 230, 230))

    dice = os.path.join(QML, "Dice", "Image")
    circle_button(os.path.join(dice, "CircleButton.png"), 240, (255, 255, 255), (26, 165, 255))
    circle_button(os.path.join(dice, "CircleButtonHovered.png"), 240, (232, 246, 255), (26, 165, 255))
    circle_button(os.path.join(dice, "CircleButtonPressed.png"), 240, (214, 222, 232), (127, 137, 154))
    for n, pips in PIPS.items():
        dice_face(os.path.join(dice, "%d.png" % n), pips)
    for k, angle in enumerate((0.5, 1.1, 1.9), start=1):
        dice_face(os.path.join(dice, "Animation%d.png" % k), PIPS[(k * 2) % 6 + 1], angle)

    race = os.path.join(QML, "Race", "Image")
    circle_button(os.path.join(race, "CircleButton.png"), 260, (255, 255, 255), (26, 165, 255))
    circle_button(os.path.join(race, "CircleButtonHovered.png"), 260, (232, 246, 255), (26, 165, 255))
    circle_button(os.path.join(race, "CircleButtonPressed.png"), 260, (214, 222, 232), (127, 137, 154))

    timer = os.path.join(QML, "Timer", "Image")
    box_image(os.path.join(timer, "Box.png"))
    for d in range(10):
        digit_image(os.path.join(timer, "Number%d.png" % d), d, (40, 48, 64))
        digit_image(os.path.join(timer, "Shadow%d.png" % d), d, (40, 48, 64), mirrored=True)
    for up, name in ((True, "UpButton"), (False, "DownButton")):
        arrow_button(os.path.join(timer, name + ".png"), up, (127, 137, 154))
        arrow_button(os.path.join(timer, name + "Hovered.png"), up, (26, 165, 255))
        arrow_button(os.path.join(timer, name + "Pressed.png"), up, (16, 110, 180))
    for label, name in (("start", "StartButton"), ("restart", "RestartButton")):
        function_button(os.path.join(timer, name + ".png"), (26, 165, 255), label)
        function_button(os.path.join(timer, name + "Hovered.png"), (64, 185, 255), label)
        function_button(os.path.join(timer, name + "Pressed.png"), (16, 120, 200), label)

    alert_sound(os.path.join(HERE, "Timer.wav"))


if __name__ == "__main__":
    main()
