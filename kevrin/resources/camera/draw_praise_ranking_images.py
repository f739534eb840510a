#!/usr/bin/env python3
"""Draws the praise ranking's pictures: the gold, silver and bronze medals, the trophy band
behind the table and the empty-table trophy. Standard library only:
    python3 kevrin/resources/camera/draw_praise_ranking_images.py
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "PraiseRanking")
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, "..", "skin"))
from draw_skin_images import blank, paint, rect_dist, seg_dist, circle_dist, save_image  # noqa: E402

WHITE = (255, 255, 255, 255)


def trophy(img, colour, cx, top, scale):
    """A cup on a stem and a foot, its rim at `top`, centred on cx."""
    s = scale
    paint(img, colour, lambda x, y: max(rect_dist(x, y, cx - 22 * s, top, cx + 22 * s, top + 30 * s, 4 * s),
                                        -circle_dist(x, y, cx, top - 14 * s, 30 * s)))
    paint(img, colour, lambda x, y: circle_dist(x, y, cx, top + 22 * s, 22 * s))
    for side in (-1, 1):
        paint(img, colour, lambda x, y, side=side: abs(circle_dist(x, y, cx + side * 24 * s, top + 14 * s, 9 * s)) - 2.5 * s)
    paint(img, colour, lambda x, y: rect_dist(x, y, cx - 4 * s, top + 40 * s, cx + 4 * s, top + 56 * s))
    paint(img, colour, lambda x, y: rect_dist(x, y, cx - 16 * s, top + 56 * s, cx + 16 * s, top + 64 * s, 2 * s))


def medal(fill, ring, digit):
    img = blank(80, 80)
    # Ribbon behind the disc.
    paint(img, (232, 72, 85, 255), lambda x, y: seg_dist(x, y, 28, 2, 36, 34, 6))
    paint(img, (40, 120, 200, 255), lambda x, y: seg_dist(x, y, 52, 2, 44, 34, 6))
    paint(img, ring, lambda x, y: circle_dist(x, y, 40, 50, 26))
    paint(img, fill, lambda x, y: circle_dist(x, y, 40, 50, 21))
    # The place as strokes: 1, 2 or 3.
    strokes = {
        1: [(36, 40, 41, 36), (41, 36, 41, 62)],
        2: [(33, 41, 38, 37), (38, 37, 44, 37), (44, 37, 47, 42), (47, 42, 33, 62), (33, 62, 48, 62)],
        3: [(33, 38, 46, 38), (46, 38, 39, 48), (39, 48, 46, 52), (46, 52, 44, 60), (44, 60, 33, 61)],
    }[digit]
    for ax, ay, bx, by in strokes:
        paint(img, WHITE, lambda x, y, a=(ax, ay, bx, by): seg_dist(x, y, *a, 2.4))
    return img


def band():
    """The container's background: a pale band with a trophy at its right end, the rest left clear."""
    img = blank(506, 515)
    paint(img, (232, 248, 247, 255), lambda x, y: rect_dist(x, y, 0, 0, 506, 40, 6))
    trophy(img, (248, 196, 64, 140), 470, 10, 0.4)
    return img


def empty():
    img = blank(240, 200)
    paint(img, (236, 239, 243, 255), lambda x, y: circle_dist(x, y, 120, 100, 92))
    trophy(img, (190, 193, 196, 255), 120, 58, 1.1)
    return img


def main():
    os.makedirs(OUT, exist_ok=True)
    save_image(OUT, "icon_first.png", medal((240, 180, 20, 255), (255, 214, 90, 255), 1))
    save_image(OUT, "icon_second.png", medal((150, 160, 172, 255), (205, 212, 220, 255), 2))
    save_image(OUT, "icon_third.png", medal((190, 110, 50, 255), (226, 160, 100, 255), 3))
    save_image(OUT, "icon_trophy_bg.png", band())
    save_image(OUT, "icon_empty.png", empty())


if __name__ == "__main__":
    main()
