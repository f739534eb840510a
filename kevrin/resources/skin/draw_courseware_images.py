#!/usr/bin/env python3
"""Draws the pictures of the courseware panels: the failed conversion mark and the failed
page load. The loading animation is the one of the course lists.

Standard library only; the PNG helpers come from draw_skin_images.py beside this file.
Pictures are drawn at twice the size they are shown at. Run it from anywhere:
    python3 kevrin/resources/skin/draw_courseware_images.py
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from draw_skin_images import blank, circle_dist, paint, rect_dist, seg_dist, write_png  # noqa: E402

RED = (0xEC, 0x34, 0x50, 255)
WHITE = (0xFF, 0xFF, 0xFF, 255)
GREY = (0xC4, 0xC9, 0xD1, 255)
PALE = (0xEE, 0xF1, 0xF5, 255)
DARK = (0x8A, 0x93, 0xA3, 255)


def convert_failed():
    """A red disc with a white exclamation mark, 48 x 48 shown."""
    size = 96
    img = blank(size, size)
    paint(img, RED, lambda x, y: circle_dist(x, y, 48, 48, 44))
    paint(img, WHITE, lambda x, y: seg_dist(x, y, 48, 24, 48, 56, 5))
    paint(img, WHITE, lambda x, y: circle_dist(x, y, 48, 71, 6))
    return size, size, img


def load_failed():
    """A grey page with a torn corner and a red cross, 230 x 177 shown."""
    w, h = 460, 354
    img = blank(w, h)
    paint(img, PALE, lambda x, y: rect_dist(x, y, 120, 30, 340, 320, 16))
    paint(img, GREY, lambda x, y: abs(rect_dist(x, y, 120, 30, 340, 320, 16)) - 3)
    for row in (90, 130, 170, 210):
        paint(img, GREY, lambda x, y, row=row: seg_dist(x, y, 160, row, 300, row, 6))
    paint(img, RED, lambda x, y: circle_dist(x, y, 320, 270, 52))
    paint(img, WHITE, lambda x, y: seg_dist(x, y, 298, 248, 342, 292, 7))
    paint(img, WHITE, lambda x, y: seg_dist(x, y, 342, 248, 298, 292, 7))
    return w, h, img


def main():
    common = lambda name: os.path.join(HERE, "Image", "Common", name)
    write_png(common("convert_failed.png"), *convert_failed())
    write_png(common("load_failed.png"), *load_failed())


if __name__ == "__main__":
    main()
