#!/usr/bin/env python3
"""Draws the device pop-up's icons and arrow and the bookmark list's buttons.

Standard library only; reuses the skin drawer's helpers. Pictures are drawn at twice their
widget size. Run it from anywhere:
    python3 kevrin/resources/skin/draw_device_images.py
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from draw_skin_images import blank, circle_dist, paint, rect_dist, seg_dist, write_png  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
WHITE = (255, 255, 255, 255)
TEAL = (0x03, 0xB5, 0xAD, 255)
BODY = (0x36, 0x45, 0x5F, 255)


def save(folder, name, img):
    write_png(os.path.join(HERE, "Image", folder, name), len(img[0]), len(img), img)


def mic():
    img = blank(60, 60)
    paint(img, WHITE, lambda x, y: rect_dist(x, y, 23, 10, 37, 36, 7))
    # the holder: an open arc under the capsule, a stem and a foot
    paint(img, WHITE, lambda x, y: abs(circle_dist(x, y, 30, 28, 13)) - 1.5 if y > 28 else 99)
    paint(img, WHITE, lambda x, y: min(seg_dist(x, y, 30, 41, 30, 49, 1.5), seg_dist(x, y, 22, 50, 38, 50, 1.5)))
    return img


def speaker():
    img = blank(60, 60)
    paint(img, WHITE, lambda x, y: rect_dist(x, y, 10, 23, 19, 37, 1))
    # the cone: a trapezium from the box to the right
    def cone(x, y):
        if x < 18 or x > 31:
            return 99
        t = (x - 18) / 13.0
        half = 7 + t * 9
        return abs(y - 30) - half
    paint(img, WHITE, cone)
    for r in (8, 14):
        paint(img, WHITE, lambda x, y, r=r: abs(circle_dist(x, y, 33, 30, r)) - 1.5 if x > 36 and abs(y - 30) < r * 0.75 else 99)
    return img


def camera():
    img = blank(60, 60)
    paint(img, WHITE, lambda x, y: rect_dist(x, y, 8, 18, 40, 42, 4))
    def lens_side(x, y):
        if x < 41 or x > 52:
            return 99
        t = (x - 41) / 11.0
        return abs(y - 30) - (5 + t * 7)
    paint(img, WHITE, lens_side)
    paint(img, BODY, lambda x, y: circle_dist(x, y, 24, 30, 6))
    return img


def arrow():
    img = blank(40, 20)
    # a triangle pointing up, in the body's colour, meeting the body at its base
    paint(img, BODY, lambda x, y: max(abs(x - 20) - y, y - 20.5, -y))
    return img


BOOKMARK_STATES = {"nor": (0x99, 0x99, 0x99, 255), "hover": (0x03, 0xB5, 0xAD, 255), "pre": (0x02, 0x8F, 0x89, 255)}


def modify(colour):
    img = blank(30, 30)
    # a pencil along the diagonal with a line under it
    paint(img, colour, lambda x, y: min(seg_dist(x, y, 9, 21, 21, 9, 2.2), seg_dist(x, y, 6, 26, 24, 26, 1.1)))
    return img


def delete(colour):
    img = blank(30, 30)
    # a bin: its outline, the lid, the handle and two stripes
    paint(img, colour, lambda x, y: min(abs(rect_dist(x, y, 9.5, 10.5, 20.5, 24.5, 1.5)) - 1.1,
                                        seg_dist(x, y, 6, 8, 24, 8, 1.1), seg_dist(x, y, 13, 5, 17, 5, 1.1),
                                        seg_dist(x, y, 13, 13, 13, 21, 0.9), seg_dist(x, y, 17, 13, 17, 21, 0.9)))
    return img


def main():
    save("Device", "icon_mic.png", mic())
    save("Device", "icon_speaker.png", speaker())
    save("Device", "icon_camera.png", camera())
    save("Device", "arrow.png", arrow())
    for state, colour in BOOKMARK_STATES.items():
        save("Bookmark", "btn_modify_%s.png" % state, modify(colour))
        save("Bookmark", "btn_delete_%s.png" % state, delete(colour))


if __name__ == "__main__":
    main()
