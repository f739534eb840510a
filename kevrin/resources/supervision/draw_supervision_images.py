#!/usr/bin/env python3
"""Draws the supervision window's pictures: the thumbnail placeholder, the empty-page mark,
the title buttons and the page arrows. Standard library only:
    python3 kevrin/resources/supervision/draw_supervision_images.py
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, "..", "skin"))
from draw_skin_images import blank, paint, rect_dist, seg_dist, circle_dist, save_image  # noqa: E402

CELL_BG = (58, 63, 71, 255)
MARK = (96, 104, 116, 255)
WHITE = (255, 255, 255, 255)
GREY = (202, 203, 205, 255)
TEAL = (3, 181, 173, 255)
RED = (232, 72, 85, 255)


def save(name, img):
    save_image(HERE, name, img)


def placeholder():
    img = blank(160, 120)
    paint(img, CELL_BG, lambda x, y: rect_dist(x, y, 0, 0, 160, 120))
    # A camera outline in the middle.
    paint(img, MARK, lambda x, y: abs(rect_dist(x, y, 58, 46, 94, 74, 4)) - 1.5)
    paint(img, MARK, lambda x, y: seg_dist(x, y, 96, 56, 104, 50, 1.5))
    paint(img, MARK, lambda x, y: seg_dist(x, y, 104, 50, 104, 70, 1.5))
    paint(img, MARK, lambda x, y: seg_dist(x, y, 104, 70, 96, 64, 1.5))
    return img


def none_course():
    img = blank(74, 22)
    paint(img, MARK, lambda x, y: abs(rect_dist(x, y, 2, 2, 72, 20, 4)) - 1.2)
    paint(img, MARK, lambda x, y: seg_dist(x, y, 16, 11, 58, 11, 1.5))
    return img


def close_button(color):
    img = blank(20, 20)
    paint(img, color, lambda x, y: seg_dist(x, y, 5, 5, 15, 15, 1.0))
    paint(img, color, lambda x, y: seg_dist(x, y, 15, 5, 5, 15, 1.0))
    return img


def hide_button(color):
    img = blank(20, 20)
    paint(img, color, lambda x, y: seg_dist(x, y, 5, 10, 15, 10, 1.0))
    return img


def arrow(left, color):
    img = blank(34, 34)
    paint(img, (72, 79, 89, 255), lambda x, y: circle_dist(x, y, 17, 17, 16))
    if left:
        pts = ((20, 10), (13, 17), (20, 24))
    else:
        pts = ((14, 10), (21, 17), (14, 24))
    paint(img, color, lambda x, y: seg_dist(x, y, *pts[0], *pts[1], 1.3))
    paint(img, color, lambda x, y: seg_dist(x, y, *pts[1], *pts[2], 1.3))
    return img


def main():
    save("bg_default.png", placeholder())
    save("none_course.png", none_course())
    for state, color in (("nor", GREY), ("hover", WHITE), ("pressed", RED)):
        save("but_close_%s.png" % state, close_button(color))
        save("btn_hide_%s.png" % state, hide_button(color))
    for state, color in (("nor", GREY), ("hover", TEAL), ("disabled", MARK)):
        save("page_prev_%s.png" % state, arrow(True, color))
        save("page_next_%s.png" % state, arrow(False, color))


if __name__ == "__main__":
    main()
