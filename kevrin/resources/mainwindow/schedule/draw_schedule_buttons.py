#!/usr/bin/env python3
"""Draws the schedule page's title-bar buttons in the refresh button's style (a pale disc,
drawn at twice the 34 px button size): supervision, quick trial class, and the code entry's
go arrow. Standard library only:
    python3 kevrin/resources/mainwindow/schedule/draw_schedule_buttons.py
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, "..", "..", "skin"))
from draw_skin_images import blank, paint, rect_dist, seg_dist, circle_dist, save_image  # noqa: E402

DISC = {"nor": (232, 236, 239, 255), "hover": (218, 240, 238, 255), "pressed": (200, 232, 229, 255)}
TEAL = (3, 181, 173, 255)
DARK_TEAL = (2, 150, 143, 255)
WHITE = (255, 255, 255, 255)
GREY = (190, 196, 201, 255)


def disc(state):
    img = blank(68, 68)
    paint(img, DISC[state], lambda x, y: circle_dist(x, y, 34, 34, 33))
    return img


def supervision(state):
    # A screen on a stand with an eye on it.
    img = disc(state)
    colour = DARK_TEAL if state == "pressed" else TEAL
    paint(img, colour, lambda x, y: abs(rect_dist(x, y, 18, 19, 50, 42, 3)) - 1.8)
    paint(img, colour, lambda x, y: seg_dist(x, y, 34, 43, 34, 48, 1.8))
    paint(img, colour, lambda x, y: seg_dist(x, y, 26, 49, 42, 49, 1.8))
    # The eye: the outline of the lens two discs share, and its pupil.
    paint(img, colour, lambda x, y: abs(max(circle_dist(x, y, 34, 39, 12), circle_dist(x, y, 34, 23, 12))) - 1.2)
    paint(img, colour, lambda x, y: circle_dist(x, y, 34, 31, 3.2))
    return img


def trial(state):
    # A lightning bolt: a quick class.
    img = disc(state)
    colour = DARK_TEAL if state == "pressed" else TEAL
    pts = ((38, 16), (26, 35), (35, 35), (30, 52), (43, 30), (34, 30), (38, 16))
    for a, b in zip(pts, pts[1:]):
        paint(img, colour, lambda x, y, a=a, b=b: seg_dist(x, y, a[0], a[1], b[0], b[1], 1.8))
    return img


def go(state):
    # The code entry's go arrow: white on a teal disc, grey while the entry is not complete.
    img = blank(40, 40)
    colour = {"nor": TEAL, "hover": (30, 196, 188, 255), "pressed": DARK_TEAL, "disabled": GREY}[state]
    paint(img, colour, lambda x, y: circle_dist(x, y, 20, 20, 19))
    paint(img, WHITE, lambda x, y: seg_dist(x, y, 11, 20, 28, 20, 2.2))
    paint(img, WHITE, lambda x, y: seg_dist(x, y, 21, 13, 28, 20, 2.2))
    paint(img, WHITE, lambda x, y: seg_dist(x, y, 21, 27, 28, 20, 2.2))
    return img


def main():
    for state in ("nor", "hover", "pressed"):
        save_image(HERE, "btn_supervision_%s.png" % state, supervision(state))
        save_image(HERE, "btn_trial_%s.png" % state, trial(state))
    for state in ("nor", "hover", "pressed", "disabled"):
        save_image(HERE, "btn_go_%s.png" % state, go(state))


if __name__ == "__main__":
    main()
