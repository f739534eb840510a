#!/usr/bin/env python3
"""Draws the pictures of the cloud-drive page, its tables, the upload list and the
transcode-failure box: tool-bar icons, row buttons, the empty and error pictures, the
converting animation and the check box.

Standard library only; the PNG helpers come from ../skin/draw_skin_images.py and the GIF
writer from ../board/draw_board_images.py. Pictures are drawn at twice the size they are
shown at, except the animation, which the table scales itself. Run it from anywhere:
    python3 kevrin/resources/filesystem/draw_filesystem_ui.py
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "skin"))
sys.path.insert(0, os.path.join(HERE, "..", "board"))

from draw_skin_images import blank, blend, circle_dist, paint, rect_dist, seg_dist, write_png  # noqa: E402
from draw_board_images import write_gif  # noqa: E402

OUT = os.path.join(HERE, "ui")
TEAL = (0x03, 0xB5, 0xAD, 255)
GREEN = (0x22, 0xDB, 0x88, 255)
DARK = (0x33, 0x33, 0x33, 255)
GREY = (0xBB, 0xBB, 0xBB, 255)
MID = (0x99, 0x99, 0x99, 255)
PALE = (0xE4, 0xEC, 0xF2, 255)
RED = (0xFF, 0x4F, 0x4F, 255)
WHITE = (0xFF, 0xFF, 0xFF, 255)
TIP = (0, 0, 0, 204)


def ring(px, py, cx, cy, r, half_width):
    return abs(circle_dist(px, py, cx, cy, r)) - half_width


def save(name, w, h, shapes):
    img = blank(w, h)
    for colour, distance in shapes:
        paint(img, colour, distance)
    write_png(os.path.join(OUT, name), w, h, img)


def upload(colour):
    # An arrow up out of a tray, 32 x 32.
    return [
        (colour, lambda x, y: seg_dist(x, y, 16, 6, 16, 21, 1.6)),
        (colour, lambda x, y: seg_dist(x, y, 16, 6, 9.5, 12.5, 1.6)),
        (colour, lambda x, y: seg_dist(x, y, 16, 6, 22.5, 12.5, 1.6)),
        (colour, lambda x, y: seg_dist(x, y, 6, 20, 6, 26, 1.6)),
        (colour, lambda x, y: seg_dist(x, y, 6, 26, 26, 26, 1.6)),
        (colour, lambda x, y: seg_dist(x, y, 26, 26, 26, 20, 1.6)),
    ]


def new_folder(colour):
    return [
        (colour, lambda x, y: abs(rect_dist(x, y, 4, 9, 28, 26, 2.5)) - 1.5),
        (colour, lambda x, y: seg_dist(x, y, 5, 8, 13, 8, 1.5)),
        (colour, lambda x, y: seg_dist(x, y, 16, 13.5, 16, 21.5, 1.5)),
        (colour, lambda x, y: seg_dist(x, y, 12, 17.5, 20, 17.5, 1.5)),
    ]


def trash(colour, size=32):
    s = size / 32.0
    return [
        (colour, lambda x, y: seg_dist(x, y, 6 * s, 9 * s, 26 * s, 9 * s, 1.6 * s)),
        (colour, lambda x, y: seg_dist(x, y, 12.5 * s, 5.5 * s, 19.5 * s, 5.5 * s, 1.6 * s)),
        (colour, lambda x, y: abs(rect_dist(x, y, 9 * s, 10 * s, 23 * s, 27 * s, 2 * s)) - 1.5 * s),
        (colour, lambda x, y: seg_dist(x, y, 14 * s, 14 * s, 14 * s, 22 * s, 1.3 * s)),
        (colour, lambda x, y: seg_dist(x, y, 18 * s, 14 * s, 18 * s, 22 * s, 1.3 * s)),
    ]


def cloud(cx, cy, s):
    """Signed distance to a cloud centred near (cx, cy), s its half width."""
    def distance(x, y):
        return min(circle_dist(x, y, cx - 0.45 * s, cy + 0.1 * s, 0.42 * s),
                   circle_dist(x, y, cx + 0.1 * s, cy - 0.2 * s, 0.55 * s),
                   circle_dist(x, y, cx + 0.55 * s, cy + 0.15 * s, 0.4 * s),
                   rect_dist(x, y, cx - 0.85 * s, cy + 0.1 * s, cx + 0.9 * s, cy + 0.55 * s, 0.2 * s))
    return distance


def spinner_frames(size, count):
    frames = []
    c = size / 2.0
    for i in range(count):
        img = blank(size, size)
        for y in range(size):
            for x in range(size):
                img[y][x] = (0xF6, 0xF6, 0xF6, 255)
        for dot in range(8):
            angle = 2 * math.pi * dot / 8
            fade = ((dot - i) % 8) / 8.0
            colour = (int(0x03 + (0xF6 - 0x03) * fade), int(0xB5 + (0xF6 - 0xB5) * fade),
                      int(0xAD + (0xF6 - 0xAD) * fade), 255)
            dx, dy = c + math.cos(angle) * size * 0.34, c + math.sin(angle) * size * 0.34
            paint(img, colour, lambda x, y, dx=dx, dy=dy: circle_dist(x, y, dx, dy, size * 0.09))
        frames.append([[(r, g, b) for r, g, b, _ in row] for row in img])
    return frames


def main():
    save("icon_icloud_upload.png", 32, 32, upload(WHITE))
    save("icon_icloud_upload_black.png", 32, 32, upload(DARK))
    save("icon_icould_newfolder.png", 32, 32, new_folder(DARK))
    save("icon_cloud_newdir_disable.png", 32, 32, new_folder(GREY))
    save("icon_icould_delete.png", 32, 32, trash(DARK))
    save("icon_cloud_delete_disable.png", 32, 32, trash(GREY))
    save("icon_icould_folderdelete_grey.png", 36, 36, trash(MID, 36))
    save("icon_cloud_path.png", 20, 20, [(MID, lambda x, y: seg_dist(x, y, 7, 4, 13, 10, 1.4)),
                                         (MID, lambda x, y: seg_dist(x, y, 13, 10, 7, 16, 1.4))])
    # A ring open at its top right, its arrow head at the top.
    save("icon_refresh.png", 68, 68, [
        (PALE, lambda x, y: circle_dist(x, y, 34, 34, 33)),
        (TEAL, lambda x, y: max(ring(x, y, 34, 34, 14, 2.2), -max(34 - x, y - 34))),
        (TEAL, lambda x, y: seg_dist(x, y, 35, 20, 30, 15, 2.2)),
        (TEAL, lambda x, y: seg_dist(x, y, 35, 20, 30, 25, 2.2)),
    ])
    save("icon_errmsg.png", 36, 36, [
        (RED, lambda x, y: circle_dist(x, y, 18, 18, 15)),
        (WHITE, lambda x, y: seg_dist(x, y, 18, 9.5, 18, 20, 2.2)),
        (WHITE, lambda x, y: circle_dist(x, y, 18, 25.5, 2.3)),
    ])
    save("icon_forbid.png", 44, 44, [
        (WHITE, lambda x, y: circle_dist(x, y, 22, 22, 20)),
        (RED, lambda x, y: ring(x, y, 22, 22, 16.5, 3)),
        (RED, lambda x, y: seg_dist(x, y, 10.5, 10.5, 33.5, 33.5, 3)),
    ])
    save("icon_msg_box_trans_failed.png", 80, 80, [
        (RED, lambda x, y: circle_dist(x, y, 40, 40, 38)),
        (WHITE, lambda x, y: seg_dist(x, y, 27, 27, 53, 53, 4)),
        (WHITE, lambda x, y: seg_dist(x, y, 53, 27, 27, 53, 4)),
    ])
    save("tooltip_arrow.png", 20, 32, [(TIP, lambda x, y: max(-x + 2 + abs(y - 16) * 1.1, x - 20))])
    save("icon_empty_folder.png", 280, 280, [
        (PALE, lambda x, y: circle_dist(x, y, 140, 140, 130)),
        ((0xC9, 0xD6, 0xE0, 255), lambda x, y: rect_dist(x, y, 64, 92, 140, 130, 14)),
        ((0xFF, 0xFF, 0xFF, 255), lambda x, y: rect_dist(x, y, 64, 110, 216, 206, 16)),
        ((0xC9, 0xD6, 0xE0, 255), lambda x, y: abs(rect_dist(x, y, 64, 110, 216, 206, 16)) - 3),
        ((0xC9, 0xD6, 0xE0, 255), lambda x, y: seg_dist(x, y, 110, 158, 170, 158, 5)),
    ])
    save("icon_net_error.png", 280, 280, [
        (PALE, lambda x, y: circle_dist(x, y, 140, 140, 130)),
        ((0xC9, 0xD6, 0xE0, 255), cloud(140, 130, 78)),
        (RED, lambda x, y: circle_dist(x, y, 196, 184, 30)),
        (WHITE, lambda x, y: seg_dist(x, y, 184, 172, 208, 196, 5)),
        (WHITE, lambda x, y: seg_dist(x, y, 208, 172, 184, 196, 5)),
    ])
    # The page title: a cloud beside a bar in the brand colours.
    save("word_title_icloud.png", 224, 56, [
        (TEAL, cloud(34, 28, 28)),
        (WHITE, lambda x, y: seg_dist(x, y, 34, 22, 34, 38, 2.5)),
        (WHITE, lambda x, y: seg_dist(x, y, 34, 22, 27, 29, 2.5)),
        (WHITE, lambda x, y: seg_dist(x, y, 34, 22, 41, 29, 2.5)),
        (TEAL, lambda x, y: rect_dist(x, y, 76, 14, 200, 26, 6)),
        (GREEN, lambda x, y: rect_dist(x, y, 76, 34, 160, 44, 5)),
    ])
    save("checkbox_unchecked.png", 24, 24, [
        (WHITE, lambda x, y: rect_dist(x, y, 1, 1, 23, 23, 3)),
        (GREY, lambda x, y: abs(rect_dist(x, y, 1, 1, 23, 23, 3)) - 1),
    ])
    save("checkbox_checked.png", 24, 24, [
        (TEAL, lambda x, y: rect_dist(x, y, 1, 1, 23, 23, 3)),
        (WHITE, lambda x, y: seg_dist(x, y, 6, 12, 10.5, 16.5, 1.7)),
        (WHITE, lambda x, y: seg_dist(x, y, 10.5, 16.5, 18, 8, 1.7)),
    ])
    write_gif(os.path.join(OUT, "file_transing.gif"), 40, 40, spinner_frames(40, 8), 10)


if __name__ == "__main__":
    main()
