#!/usr/bin/env python3
"""Draws the member list's images: state pictures, filter funnels, refresh button, switch.

Standard library only; reuses the skin drawer's helpers. Pictures are drawn at twice their
widget size. Run it from anywhere:
    python3 kevrin/resources/skin/draw_userlist_images.py
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from draw_skin_images import blank, circle_dist, paint, rect_dist, seg_dist, write_png  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
WHITE = (255, 255, 255, 255)

# State pictures: a disc in the state's colour and a small white glyph in its middle, so the
# ring keeps the colour a probe can read.
COLOURS = {
    "green": ((0x55, 0xC5, 0x67, 255), (0x3E, 0xA5, 0x50, 255)),
    "grey": ((0xBD, 0xBD, 0xBD, 255), (0x99, 0x99, 0x99, 255)),
    "blue": ((0x3D, 0x8B, 0xFF, 255), (0x26, 0x6F, 0xE0, 255)),
    "red": ((0xF2, 0x5C, 0x54, 255), (0xD0, 0x3F, 0x38, 255)),
    "orange": ((0xFF, 0x9C, 0x63, 255), (0xE8, 0x7E, 0x40, 255)),
}


def glyph_segments(glyph):
    if glyph == "up":
        return [(20, 26, 20, 14), (15, 19, 20, 14), (25, 19, 20, 14)]
    if glyph == "down":
        return [(20, 14, 20, 26), (15, 21, 20, 26), (25, 21, 20, 26)]
    if glyph == "check":
        return [(15, 20, 19, 24), (19, 24, 26, 16)]
    if glyph == "cross":
        return [(16, 16, 24, 24), (24, 16, 16, 24)]
    if glyph == "mic":
        return [(20, 14, 20, 21), (16, 21, 20, 25), (24, 21, 20, 25), (20, 25, 20, 27)]
    if glyph == "mic_off":
        return glyph_segments("mic") + [(15, 14, 25, 27)]
    if glyph == "bubble":
        return [(14, 16, 26, 16), (14, 16, 14, 23), (26, 16, 26, 23), (14, 23, 26, 23), (17, 23, 16, 27)]
    if glyph == "bubble_off":
        return glyph_segments("bubble") + [(14, 27, 26, 13)]
    if glyph == "person":
        return [(20, 14, 20, 16), (15, 26, 20, 20), (25, 26, 20, 20)]
    if glyph == "exit":
        return [(14, 20, 25, 20), (21, 16, 25, 20), (21, 24, 25, 20), (14, 14, 14, 26)]
    raise ValueError(glyph)


def state_picture(colour, glyph):
    size = 40
    img = blank(size, size)
    paint(img, colour, lambda x, y: circle_dist(x, y, 20, 20, 19))
    segments = glyph_segments(glyph)
    paint(img, WHITE, lambda x, y: min(seg_dist(x, y, *s, 1.4) for s in segments))
    return size, size, img


def funnel(colour, size=14):
    img = blank(size, size)
    s = size / 24.0
    pts = [(4 * s, 6 * s, 20 * s, 6 * s), (4 * s, 6 * s, 11 * s, 13 * s), (20 * s, 6 * s, 13 * s, 13 * s),
           (11 * s, 13 * s, 11 * s, 19 * s), (13 * s, 13 * s, 13 * s, 18 * s), (11 * s, 19 * s, 13 * s, 18 * s)]
    paint(img, colour, lambda x, y: min(seg_dist(x, y, *p, 1.1 * s) for p in pts))
    return size, size, img


def refresh(colour):
    size = 40
    img = blank(size, size)

    def arc(x, y):
        r = math.hypot(x - 20, y - 20)
        ang = math.degrees(math.atan2(y - 20, x - 20)) % 360
        ring = abs(r - 12) - 1.8
        return ring if 30 < ang < 330 else 99

    paint(img, colour, arc)
    head = [(31, 12, 32, 20), (32, 20, 25, 18)]
    paint(img, colour, lambda x, y: min(seg_dist(x, y, *s, 1.8) for s in head))
    return size, size, img


def switch(on):
    w, h = 84, 40
    img = blank(w, h)
    track = (0x55, 0xC5, 0x67, 255) if on else (0xD8, 0xD8, 0xD8, 255)
    paint(img, track, lambda x, y: rect_dist(x, y, 1, 1, w - 1, h - 1, 19))
    cx = w - 21 if on else 21
    paint(img, WHITE, lambda x, y: circle_dist(x, y, cx, 20, 16))
    return w, h, img


def main():
    out = lambda name: os.path.join(HERE, "Image", "UserList", name)
    pictures = {
        "stage_on": ("green", "up"),
        "stage_off": ("grey", "down"),
        "authorized": ("blue", "check"),
        "unauthorized": ("grey", "cross"),
        "mic_open": ("green", "mic"),
        "mic_close": ("grey", "mic_off"),
        "allow_speak": ("green", "bubble"),
        "prohibit_speak": ("red", "bubble_off"),
        "kickout": ("red", "exit"),
    }
    for name, (colour, glyph) in pictures.items():
        normal, hover = COLOURS[colour]
        write_png(out(name + ".png"), *state_picture(normal, glyph))
        write_png(out(name + "_hover.png"), *state_picture(hover, glyph))
    write_png(out("btn_facetime_open_nor.png"), *state_picture(COLOURS["orange"][0], "person"))
    write_png(out("btn_facetime_open_hover.png"), *state_picture(COLOURS["orange"][1], "person"))
    write_png(out("btn_facetime_nor.png"), *state_picture(COLOURS["grey"][0], "person"))
    write_png(out("btn_facetime_hover.png"), *state_picture(COLOURS["grey"][1], "person"))
    write_png(out("filter_no_nor.png"), *funnel((0x99, 0x99, 0x99, 255)))
    write_png(out("filter_no_hover.png"), *funnel((0x33, 0x33, 0x33, 255)))
    write_png(out("filter_has_nor.png"), *funnel((0x55, 0xC5, 0x67, 255)))
    write_png(out("filter_has_hover.png"), *funnel((0x3E, 0xA5, 0x50, 255)))
    write_png(out("filter_all_nor.png"), *funnel((0x99, 0x99, 0x99, 255)))
    write_png(out("filter_all_hover.png"), *funnel((0x33, 0x33, 0x33, 255)))
    write_png(out("btn_refresh_nor.png"), *refresh((0x99, 0x99, 0x99, 255)))
    write_png(out("btn_refresh_hover.png"), *refresh((0x55, 0xC5, 0x67, 255)))
    write_png(out("btn_refresh_press.png"), *refresh((0x3E, 0xA5, 0x50, 255)))
    write_png(out("closed.png"), *switch(False))
    write_png(out("opened.png"), *switch(True))


if __name__ == "__main__":
    main()
