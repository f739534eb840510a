#!/usr/bin/env python3
"""Draws the chat panel's artwork: the 48 emotions (Emotion/1.png ... 48.png) and the
panel's frames, badges and buttons (Image/ChatView/), and the raised-hands list's icon
and buttons (Image/Peer/, Image/Common/).

Standard library only. Run it from anywhere:
    python3 kevrin/resources/chat/draw_chat_images.py
"""
import colorsys
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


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


def blend(base, top, alpha):
    return tuple(int(b * (1 - alpha) + t * alpha) for b, t in zip(base, top))


def emotion(n):
    """A round face: its colour, eyes and mouth vary with n."""
    size = 48
    hue = ((n - 1) * 7 % 48) / 48.0
    face = tuple(int(c * 255) for c in colorsys.hsv_to_rgb(hue, 0.55, 1.0))
    eye_kind = n % 3
    mouth_kind = (n // 3) % 4
    c = size / 2 - 0.5

    def pixel(x, y):
        dx, dy = x - c, y - c
        r = math.hypot(dx, dy)
        if r > 22:
            return (0, 0, 0, 0)
        if r > 20:
            return (60, 45, 30, 255)
        colour = face
        for ex in (-8, 8):
            ed = math.hypot(x - (c + ex), y - (c - 6))
            if eye_kind == 0 and ed < 3.2:
                return (40, 30, 20, 255)
            if eye_kind == 1 and abs(y - (c - 6)) < 1.3 and abs(x - (c + ex)) < 4:
                return (40, 30, 20, 255)
            if eye_kind == 2 and 2.2 < ed < 3.8 and y < c - 6:
                return (40, 30, 20, 255)
        my = c + 8
        if mouth_kind == 0 and 8 < math.hypot(dx, dy - 1) < 10 and dy > 4:
            return (120, 30, 30, 255)
        if mouth_kind == 1 and abs(dy - 8) < 1.3 and abs(dx) < 7:
            return (120, 30, 30, 255)
        if mouth_kind == 2 and math.hypot(dx / 1.6, y - my) < 4:
            return (150, 40, 40, 255)
        if mouth_kind == 3 and 8 < math.hypot(dx, y - (c + 18)) < 10 and dy > 5:
            return (120, 30, 30, 255)
        if n % 5 == 0 and math.hypot(x - (c - 12), y - (c + 3)) < 3.5:
            colour = blend(colour, (255, 120, 140), 0.7)
        return colour + (255,)

    return size, size, pixel


def rounded(width, height, radius, colour, border=None):
    def pixel(x, y):
        cx = min(max(x, radius), width - 1 - radius)
        cy = min(max(y, radius), height - 1 - radius)
        d = math.hypot(x - cx, y - cy)
        if d > radius:
            return (0, 0, 0, 0)
        if border and d > radius - 1.5 and (x < radius or x > width - 1 - radius or y < radius or y > height - 1 - radius):
            return border
        if border and (x < 1 or y < 1 or x > width - 2 or y > height - 2):
            return border
        return colour

    return width, height, pixel


def badge(width, height, colour, glyph):
    base = rounded(width, height, 6, colour)[2]

    def pixel(x, y):
        p = base(x, y)
        if p[3] and glyph(x, y):
            return (255, 255, 255, 255)
        return p

    return width, height, pixel


def new_message(colour):
    base = rounded(69, 22, 10, colour)[2]

    def pixel(x, y):
        p = base(x, y)
        # a down arrow on the left
        if p[3] and 8 <= x <= 18 and y >= 7 and abs(x - 13) <= 15 - y and y <= 15:
            return (255, 255, 255, 255)
        return p

    return 69, 22, pixel


def group_icon():
    def pixel(x, y):
        for cx in (10, 22):
            if math.hypot(x - cx, y - 11) < 5:
                return (220, 220, 220, 255)
            if y > 18 and abs(x - cx) < 7 and y < 30:
                return (220, 220, 220, 255)
        return (0, 0, 0, 0)

    return 32, 32, pixel


def expand(open_):
    def pixel(x, y):
        d = math.hypot(x - 25.5, y - 25.5)
        if d > 24:
            return (0, 0, 0, 0)
        tip = 33 if not open_ else 19
        base = 19 if not open_ else 33
        t = (y - base) / (tip - base) if tip != base else 0
        if 0 <= t <= 1 and abs(x - 25.5) <= 10 * (1 - t):
            return (255, 255, 255, 255)
        return (3, 181, 173, 255) if open_ else (90, 90, 90, 255)

    return 52, 52, pixel


def hand_button(on, hovered, pressed):
    shade = 0.8 if pressed else (1.15 if hovered else 1.0)
    colour = tuple(min(255, int(c * shade)) for c in ((230, 80, 80) if on else (90, 90, 90))) + (255,)

    def pixel(x, y):
        d = math.hypot(x - 25.5, y - 25.5)
        if d > 24:
            return (0, 0, 0, 0)
        if 10 < d < 14 and on:
            return (255, 255, 255, 255)
        if abs((x - 25.5) - (y - 25.5)) < 2 and d < 14:
            return (255, 255, 255, 255)
        if not on and 10 < d < 14:
            return (255, 255, 255, 255)
        return colour

    return 52, 52, pixel


def emotion_button():
    face = emotion(1)[2]

    def pixel(x, y):
        return face(x, y)

    return 48, 48, pixel


def hand_icon():
    """A raised open hand, white on transparent."""
    def pixel(x, y):
        # palm
        if 8 <= x <= 24 and 14 <= y <= 28 and math.hypot(max(0, abs(x - 16) - 6), max(0, y - 24)) < 5:
            return (255, 214, 120, 255)
        # fingers
        for i, fx in enumerate((9, 13, 17, 21)):
            top = (6, 3, 3, 5)[i]
            if abs(x - fx) <= 1.5 and top <= y <= 15:
                return (255, 214, 120, 255)
        # thumb
        if 3 <= x <= 9 and 15 <= y <= 22 and abs((x - 3) - (y - 15)) <= 2:
            return (255, 214, 120, 255)
        return (0, 0, 0, 0)

    return 32, 32, pixel


def fold_button(up, hovered):
    colour = (3, 198, 173, 255) if hovered else (0, 0, 0, 180)

    def pixel(x, y):
        base = rounded(100, 64, 8, colour)[2](x, y)
        return base

    return 100, 64, pixel


def arrow(up):
    def pixel(x, y):
        d = math.hypot(x - 15.5, y - 15.5)
        if d > 15:
            return (0, 0, 0, 0)
        t = (y - 10) / 12.0 if not up else (22 - y) / 12.0
        if 0 <= t <= 1 and abs(x - 15.5) <= 8 * (1 - t):
            return (255, 255, 255, 255)
        return (0, 0, 0, 150)

    return 32, 32, pixel


def main():
    for n in range(1, 49):
        write_png(os.path.join(HERE, "Emotion", "%d.png" % n), *emotion(n))
    img = os.path.join(HERE, "Image", "ChatView")
    write_png(os.path.join(img, "TeacherIcon.png"),
              *badge(52, 28, (255, 140, 40, 255), lambda x, y: 12 < y < 16 and 8 < x < 44 or 12 <= y < 24 and 24 < x < 28))
    write_png(os.path.join(img, "AssistantIcon.png"),
              *badge(52, 28, (60, 140, 230, 255), lambda x, y: 12 < y < 16 and 8 < x < 44 or 16 <= y < 24 and (10 < x < 14 or 38 < x < 42)))
    write_png(os.path.join(img, "NewMessageButton.png"), *new_message((3, 181, 173, 230)))
    write_png(os.path.join(img, "NewMessageButtonHovered.png"), *new_message((20, 200, 190, 240)))
    write_png(os.path.join(img, "NewMessageButtonPressed.png"), *new_message((2, 140, 134, 255)))
    write_png(os.path.join(img, "ChatEmotionFrame.png"), *rounded(264, 166, 6, (40, 40, 40, 240)))
    write_png(os.path.join(img, "PublicChatFrame2x.png"), *rounded(580, 884, 12, (32, 32, 32, 235), (70, 70, 70, 255)))
    write_png(os.path.join(img, "PublicChatStandaloneFrame2x.png"), *rounded(544, 824, 12, (32, 32, 32, 245), (90, 90, 90, 255)))
    write_png(os.path.join(img, "icon_group.png"), *group_icon())
    write_png(os.path.join(img, "btn-zhankai_off.png"), *expand(False))
    write_png(os.path.join(img, "btn-zhankai_on.png"), *expand(True))
    write_png(os.path.join(img, "ChatEmotionButton.png"), *emotion_button())
    write_png(os.path.join(HERE, "Image", "Peer", "Handup.png"), *hand_icon())
    common = os.path.join(HERE, "Image", "Common")
    write_png(os.path.join(common, "btn_unfold_nor.png"), *fold_button(False, False))
    write_png(os.path.join(common, "btn_unfold_hover.png"), *fold_button(False, True))
    write_png(os.path.join(common, "bg_shrink_nor.png"), *fold_button(True, False))
    write_png(os.path.join(common, "bg_shrink_hover.png"), *fold_button(True, True))
    write_png(os.path.join(common, "icon_on.png"), *arrow(True))
    write_png(os.path.join(common, "icon_under.png"), *arrow(False))
    for on, name in ((True, "ProhibitOnButton"), (False, "ProhibitOffButton")):
        write_png(os.path.join(img, name + ".png"), *hand_button(on, False, False))
        write_png(os.path.join(img, name + "Hovered.png"), *hand_button(on, True, False))
        write_png(os.path.join(img, name + "Pressed.png"), *hand_button(on, False, True))


if __name__ == "__main__":
    main()
