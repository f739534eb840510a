#!/usr/bin/env python3
"""Draws the skin's images (title buttons, card shadow, search box icons, tab bar buttons).

Standard library only. Images are drawn at twice the widget size. Run it from anywhere:
    python3 kevrin/resources/skin/draw_skin_images.py
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write_png(path, width, height, pixels):
    """pixels: list of rows, each a list of (r, g, b, a) tuples, straight alpha."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)


def save_image(folder, name, img):
    """Writes a picture made by blank() and paint() as folder/name."""
    write_png(os.path.join(folder, name), len(img[0]), len(img), img)


def blank(w, h):
    return [[(0, 0, 0, 0) for _ in range(w)] for _ in range(h)]


def blend(dst, color, coverage):
    """Source-over of a straight-alpha colour with the given coverage."""
    if coverage <= 0:
        return dst
    r, g, b, a = color
    sa = a / 255.0 * min(1.0, coverage)
    dr, dg, db, da = dst
    da_f = da / 255.0
    out_a = sa + da_f * (1 - sa)
    if out_a <= 0:
        return (0, 0, 0, 0)
    mix = lambda s, d: int(round((s * sa + d * da_f * (1 - sa)) / out_a))
    return (mix(r, dr), mix(g, dg), mix(b, db), int(round(out_a * 255)))


def paint(img, color, distance):
    """Fills where the signed distance (in pixels, negative inside) says, antialiased."""
    for y, row in enumerate(img):
        for x in range(len(row)):
            d = distance(x + 0.5, y + 0.5)
            row[x] = blend(row[x], color, 0.5 - d)


def seg_dist(px, py, ax, ay, bx, by, half_width):
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy)))
    return math.hypot(px - (ax + t * vx), py - (ay + t * vy)) - half_width


def circle_dist(px, py, cx, cy, r):
    return math.hypot(px - cx, py - cy) - r


def rect_dist(px, py, x0, y0, x1, y1, r=0.0):
    """Signed distance to a rectangle with corner radius r."""
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    hx, hy = (x1 - x0) / 2.0 - r, (y1 - y0) / 2.0 - r
    qx, qy = abs(px - cx) - hx, abs(py - cy) - hy
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - r


STATES = {
    # glyph colour, round backdrop colour (None for no backdrop)
    "normal": ((0x99, 0x99, 0x99, 255), None),
    "hover": ((0x33, 0x33, 0x33, 255), (0xEB, 0xEE, 0xF3, 255)),
    "press": ((0x22, 0x22, 0x22, 255), (0xD4, 0xD9, 0xE2, 255)),
}


def title_button(glyph, state):
    size = 40  # 20 x 20 button at double size
    img = blank(size, size)
    fg, bg = STATES[state]
    if bg:
        paint(img, bg, lambda x, y: circle_dist(x, y, 20, 20, 19))
    w = 1.6
    segments = []
    if glyph == "close":
        segments = [(13, 13, 27, 27), (27, 13, 13, 27)]
    elif glyph == "minimize":
        segments = [(12, 20, 28, 20)]
    elif glyph == "full_screen":
        # four corners pointing outwards
        segments = [(11, 11, 17, 11), (11, 11, 11, 17), (29, 11, 23, 11), (29, 11, 29, 17),
                    (11, 29, 17, 29), (11, 29, 11, 23), (29, 29, 23, 29), (29, 29, 29, 23)]
    elif glyph == "leave_full_screen":
        # four corners pointing inwards
        segments = [(17, 11, 17, 17), (11, 17, 17, 17), (23, 11, 23, 17), (29, 17, 23, 17),
                    (17, 29, 17, 23), (11, 23, 17, 23), (23, 29, 23, 23), (29, 23, 23, 23)]
    paint(img, fg, lambda x, y: min(seg_dist(x, y, *s, w) for s in segments))
    return size, size, img


SHADOW_RGB = (68, 68, 68)


def shadow_alpha(t):
    """t: 0 at the outer edge, 1 next to the card."""
    t = max(0.0, min(1.0, t))
    return int(round(1 + 35 * t * t))


def shadow_edge(side):
    depth, run = 10, 4
    if side in ("left", "right"):
        w, h = depth, run
    else:
        w, h = run, depth
    img = blank(w, h)
    for y in range(h):
        for x in range(w):
            if side == "left":
                t = (x + 0.5) / depth
            elif side == "right":
                t = 1 - (x + 0.5) / depth
            elif side == "top":
                t = (y + 0.5) / depth
            else:
                t = 1 - (y + 0.5) / depth
            img[y][x] = SHADOW_RGB + (shadow_alpha(t),)
    return w, h, img


def shadow_corner(corner):
    n = 10
    img = blank(n, n)
    # The card's corner is the inner corner of the image; fade with the distance from it.
    inner_x = n if "left" in corner else 0
    inner_y = n if "top" in corner else 0
    for y in range(n):
        for x in range(n):
            d = math.hypot(x + 0.5 - inner_x, y + 0.5 - inner_y)
            img[y][x] = SHADOW_RGB + (shadow_alpha(1 - d / n) if d < n else 0,)
    return n, n, img


def icon_search():
    size = 24  # 12 x 12 button
    img = blank(size, size)
    col = (0x99, 0x99, 0x99, 255)
    paint(img, col, lambda x, y: min(abs(circle_dist(x, y, 10, 10, 7)) - 1.2,
                                      seg_dist(x, y, 15.5, 15.5, 21, 21, 1.4)))
    return size, size, img


def icon_clear():
    size = 32  # 16 x 16 button
    img = blank(size, size)
    paint(img, (0xC4, 0xC9, 0xD1, 255), lambda x, y: circle_dist(x, y, 16, 16, 15))
    paint(img, (0xFF, 0xFF, 0xFF, 255),
          lambda x, y: min(seg_dist(x, y, 11, 11, 21, 21, 1.4), seg_dist(x, y, 21, 11, 11, 21, 1.4)))
    return size, size, img


TAB_STATES = {
    # glyph colour, round backdrop colour
    "": ((0x2E, 0x3D, 0x4B, 255), (0xFF, 0xFF, 0xFF, 255)),
    "Hovered": ((0x03, 0xB5, 0xAD, 255), (0xFF, 0xFF, 0xFF, 255)),
    "Pressed": ((0xFF, 0xFF, 0xFF, 255), (0x03, 0xB5, 0xAD, 255)),
}


def tab_button(glyph, state, size):
    """The tab's close cross and the bar's add plus, on a round backdrop; size is 2x."""
    img = blank(size, size)
    fg, bg = TAB_STATES[state]
    c = size / 2.0
    paint(img, bg, lambda x, y: circle_dist(x, y, c, c, c - 1))
    arm = size * 0.22
    if glyph == "close":
        segments = [(c - arm, c - arm, c + arm, c + arm), (c + arm, c - arm, c - arm, c + arm)]
    else:
        arm *= 1.2
        segments = [(c - arm, c, c + arm, c), (c, c - arm, c, c + arm)]
    paint(img, fg, lambda x, y: min(seg_dist(x, y, *s, size / 22.0) for s in segments))
    return size, size, img


def main():
    out = lambda *parts: os.path.join(HERE, "Image", *parts)
    for glyph in ("close", "minimize", "full_screen", "leave_full_screen"):
        for state in STATES:
            write_png(out("Title", "%s_%s.png" % (glyph, state)), *title_button(glyph, state))
    for side in ("left", "right", "top", "bottom"):
        write_png(out("Common", "shadow_%s.png" % side), *shadow_edge(side))
    for corner in ("left_top", "right_top", "right_bottom", "left_bottom"):
        write_png(out("Common", "shadow_%s.png" % corner), *shadow_corner(corner))
    write_png(out("UserList", "icon_search.png"), *icon_search())
    write_png(out("UserList", "icon_clear.png"), *icon_clear())
    for state in TAB_STATES:
        write_png(out("Main", "CloseButton%s.png" % state), *tab_button("close", state, 32))
        write_png(out("Main", "AddButton%s.png" % state), *tab_button("add", state, 52))


if __name__ == "__main__":
    main()
