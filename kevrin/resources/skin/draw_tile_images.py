#!/usr/bin/env python3
"""Draws the video tile's images:
- the faces of its function bar buttons, one per button and state:
  Image/Camera/Function/<button>_<state>.png, a rounded square in the state's colour with a
  glyph that says what a click does (a checked button shows its undoing glyph), drawn at
  twice the button's 24 x 24;
- the avatar a tile shows without a picture, for the light and the dark strip
  (Image/Camera/default_avatar.png, default_avatar_black.png), and the teacher's away
  picture (bg_leave_bg.png, bg_leave_bg_black.png), drawn at their size on the tile.

Standard library only; reuses the skin drawer's helpers. Run it from anywhere:
    python3 kevrin/resources/skin/draw_tile_images.py
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from draw_skin_images import blank, circle_dist, paint, rect_dist, seg_dist, write_png  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SIZE = 48

# backdrop colour, glyph colour
STATES = {
    "normal": ((0x55, 0x55, 0x55, 255), (0xFF, 0xFF, 0xFF, 255)),
    "hover": ((0x03, 0xB5, 0xAD, 255), (0xFF, 0xFF, 0xFF, 255)),
    "checked": ((0xFF, 0x9C, 0x63, 255), (0xFF, 0xFF, 0xFF, 255)),
    "disabled": ((0x3A, 0x3A, 0x3A, 255), (0x80, 0x80, 0x80, 255)),
}

W = 1.8  # half the stroke width


def ring(cx, cy, r):
    return lambda x, y: abs(circle_dist(x, y, cx, cy, r)) - W


def arc(cx, cy, r, start, end):
    """Part of a circle from angle start to end (degrees, clockwise from the right, y down)."""
    a0, a1 = math.radians(start), math.radians(end)

    def d(x, y):
        a = math.atan2(y - cy, x - cx)
        while a < a0:
            a += 2 * math.pi
        if a <= a1:
            return abs(circle_dist(x, y, cx, cy, r)) - W
        ends = [(cx + r * math.cos(t), cy + r * math.sin(t)) for t in (a0, a1)]
        return min(math.hypot(x - ex, y - ey) for ex, ey in ends) - W
    return d


def segments(*segs):
    return lambda x, y: min(seg_dist(x, y, *s, W) for s in segs)


def union(*parts):
    return lambda x, y: min(p(x, y) for p in parts)


def person(dx=0.0):
    return union(ring(18 + dx, 17, 5), arc(18 + dx, 36, 10, 180, 360))


def mic(cx=24.0, scale=1.0):
    """A capsule on a stand, centred on cx and scaled about the face's middle row."""
    s = scale
    return union(lambda x, y: abs(rect_dist(x, y, cx - 4.5 * s, 24 - 14 * s, cx + 4.5 * s, 24 + s, 4.5 * s)) - W,
                 arc(cx, 24 - 2 * s, 9 * s, 0, 180),
                 segments((cx, 24 + 7 * s, cx, 24 + 12 * s), (cx - 5 * s, 24 + 12 * s, cx + 5 * s, 24 + 12 * s)))


SLASH = segments((13, 35, 35, 13))


def glyph(name):
    if name == "stage":
        return union(person(-3), segments((35, 30, 35, 14), (30, 19, 35, 14), (40, 19, 35, 14)))
    if name == "stage_off":
        return union(person(-3), segments((35, 14, 35, 30), (30, 25, 35, 30), (40, 25, 35, 30)))
    if name == "mic":
        return mic()
    if name == "mic_off":
        return union(mic(), SLASH)
    if name == "echo":
        return union(segments((10, 21, 14, 21), (14, 21, 14, 27), (10, 27, 14, 27), (10, 21, 10, 27),
                              (14, 21, 20, 16), (20, 16, 20, 32), (14, 27, 20, 32)),
                     arc(23, 24, 6, -50, 50), arc(23, 24, 12, -50, 50), segments((12, 37, 37, 12)))
    if name == "authorize":
        return union(ring(17, 24, 6), segments((23, 24, 38, 24), (33, 24, 33, 30), (38, 24, 38, 29)))
    if name == "authorize_off":
        return union(glyph("authorize"), SLASH)
    if name == "pen":
        return union(segments((14, 34, 31, 17), (19, 37, 36, 20), (31, 17, 36, 20), (14, 34, 12, 39),
                              (12, 39, 19, 37)))
    if name == "pen_off":
        return union(glyph("pen"), segments((12, 14, 36, 38)))
    if name == "praise":
        # a heart: two round lobes over a point
        return lambda x, y: abs(min(circle_dist(x, y, 18.5, 18, 6.5), circle_dist(x, y, 29.5, 18, 6.5),
                                    heart_point(x, y))) - W
    if name == "all_mics":
        return union(mic(16, 0.65), mic(32, 0.65))
    if name == "all_mics_off":
        return union(mic(16, 0.65), mic(32, 0.65), SLASH)
    raise ValueError(name)


def heart_point(x, y):
    """The lower half of the heart, a point under the lobes, as a signed distance."""
    k = 0.62
    return max(19 - y, (abs(x - 24) - (37 - y) * k) / math.hypot(1, k))


# button → (glyph, glyph when checked)
BUTTONS = {
    "stage": ("stage", "stage_off"),
    "microphone": ("mic", "mic_off"),
    "echo": ("echo", None),
    "authorize_all": ("authorize", "authorize_off"),
    "authorize_pen": ("pen", "pen_off"),
    "praise": ("praise", None),
    "close_all_microphones": ("all_mics_off", None),
    "open_all_microphones": ("all_mics", None),
}


def face(glyph_name, state):
    back, fore = STATES[state]
    img = blank(SIZE, SIZE)
    paint(img, back, lambda x, y: rect_dist(x, y, 0, 0, SIZE, SIZE, 6))
    paint(img, fore, glyph(glyph_name))
    return SIZE, SIZE, img


AVATAR = 48


def avatar(disc, figure, away):
    """A head and shoulders in a disc; away: the figure fainter, with an arrow out of it."""
    img = blank(AVATAR, AVATAR)
    c = AVATAR / 2.0
    paint(img, disc, lambda x, y: circle_dist(x, y, c, c, c - 1))
    r, g, b, a = figure
    shade = (r, g, b, a // 2 if away else a)
    inside = lambda d: lambda x, y: max(d(x, y), circle_dist(x, y, c, c, c - 1))
    paint(img, shade, inside(lambda x, y: circle_dist(x, y, c, 19, 8)))
    paint(img, shade, inside(lambda x, y: circle_dist(x, y, c, 46, 17)))
    if away:
        paint(img, figure, segments((30, 34, 42, 34), (37, 29, 42, 34), (37, 39, 42, 34)))
    return AVATAR, AVATAR, img


def main():
    out = lambda *name: os.path.join(HERE, "Image", "Camera", *name)
    for button, (plain, checked) in BUTTONS.items():
        for state in STATES:
            name = checked if state == "checked" and checked else plain
            write_png(out("Function", "%s_%s.png" % (button, state)), *face(name, state))
    light = ((0x34, 0x8A, 0x8E, 255), (0xE6, 0xF4, 0xF4, 255))
    dark = ((0x6A, 0x6A, 0x6A, 255), (0xD8, 0xD8, 0xD8, 255))
    write_png(out("default_avatar.png"), *avatar(*light, False))
    write_png(out("default_avatar_black.png"), *avatar(*dark, False))
    write_png(out("bg_leave_bg.png"), *avatar(*light, True))
    write_png(out("bg_leave_bg_black.png"), *avatar(*dark, True))


if __name__ == "__main__":
    main()
