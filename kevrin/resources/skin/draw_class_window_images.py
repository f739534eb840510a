#!/usr/bin/env python3
"""Draws the class window's own pictures: the title bar's student-count, pen and device
icons, the contest button, the contest result cards and the strip's placeholder picture.

Standard library only. Small icons are drawn at twice the widget size. Run it from anywhere:
    python3 kevrin/resources/skin/draw_class_window_images.py
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
IMAGES = os.path.join(HERE, "Image")

# The PNG writer and the blending are the skin script's, beside this one.
sys.path.insert(0, HERE)
from draw_skin_images import blank, save_image  # noqa: E402
from draw_skin_images import blend as over  # noqa: E402


def write_png(path, img):
    """img: list of rows of (r, g, b, a), straight alpha."""
    save_image(os.path.dirname(path), os.path.basename(path), img)


def paint(img, color, dist, box=None):
    """Fills where the signed distance (pixels, negative inside) says, antialiased.
    color may be a function of (x, y) giving the colour; box limits the work."""
    h, w = len(img), len(img[0])
    x0, y0, x1, y1 = box if box else (0, 0, w, h)
    for y in range(max(0, int(y0)), min(h, int(math.ceil(y1)))):
        row = img[y]
        for x in range(max(0, int(x0)), min(w, int(math.ceil(x1)))):
            d = dist(x + 0.5, y + 0.5)
            if d < 0.5:
                c = color(x + 0.5, y + 0.5) if callable(color) else color
                row[x] = over(row[x], c, 0.5 - d)


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ring(cx, cy, r, half):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - half


def segment(ax, ay, bx, by, half):
    def d(px, py):
        vx, vy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy)))
        return math.hypot(px - (ax + t * vx), py - (ay + t * vy)) - half
    return d


def rect(x0, y0, x1, y1, r=0.0):
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    hx, hy = (x1 - x0) / 2.0 - r, (y1 - y0) / 2.0 - r

    def d(px, py):
        qx, qy = abs(px - cx) - hx, abs(py - cy) - hy
        return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - r
    return d


def polygon(points):
    """Signed distance to a convex or concave polygon (even-odd inside test)."""
    n = len(points)

    def d(px, py):
        best = 1e9
        inside = False
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[(i + 1) % n]
            vx, vy = bx - ax, by - ay
            t = max(0.0, min(1.0, ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy or 1)))
            best = min(best, math.hypot(px - (ax + t * vx), py - (ay + t * vy)))
            if (ay > py) != (by > py) and px < ax + (py - ay) * vx / (vy or 1e-9):
                inside = not inside
        return -best if inside else best
    return d


def union(*parts):
    return lambda x, y: min(p(x, y) for p in parts)


def cut(shape, hole):
    return lambda x, y: max(shape(x, y), -hole(x, y))


def lower_half(shape, cy):
    """Only the part of a shape below a line (shoulders)."""
    return lambda x, y: max(shape(x, y), cy - y)


# ---------------------------------------------------------------------------
# Title bar icons, 20 x 20 widgets drawn at 40 x 40

TITLE_GREY = (0xC9, 0xD4, 0xE6, 255)
TITLE_WHITE = (0xFF, 0xFF, 0xFF, 255)
PEN_GREEN = (0x22, 0xDB, 0x88, 255)


def student_count_icon():
    img = blank(40, 40)
    # A second member behind, the first in front: heads and shoulders.
    back = (0x8F, 0xA3, 0xC4, 255)
    paint(img, back, union(circle(26, 12, 5), lower_half(circle(26, 30, 9.5), 24)))
    paint(img, TITLE_GREY, union(circle(16, 14, 6.5), lower_half(circle(16, 35, 12.5), 26.5)))
    return img


def pen_icon(color):
    img = blank(40, 40)
    # A pen lying at 45 degrees, tip at the lower left, with a cap band and a stroke line.
    c, s = math.cos(math.radians(-45)), math.sin(math.radians(-45))

    def along(ox, oy, u, v):
        return (ox + u * c - v * s, oy + u * s + v * c)

    body = polygon([along(11, 29, 6, -3.6), along(11, 29, 25, -3.6), along(11, 29, 25, 3.6), along(11, 29, 6, 3.6)])
    tip = polygon([along(11, 29, 0, 0), along(11, 29, 6, -3.6), along(11, 29, 6, 3.6)])
    band = polygon([along(11, 29, 18, -3.6), along(11, 29, 20, -3.6), along(11, 29, 20, 3.6), along(11, 29, 18, 3.6)])
    paint(img, color, union(body, tip))
    paint(img, (0x2B, 0x3A, 0x53, 255), union(band, circle(*along(11, 29, 2.2, 0), 1.2)))
    paint(img, color, segment(8, 35, 20, 35, 1.1))
    return img


def device_icon(color):
    img = blank(40, 40)
    # A camera on its stand: the round body, the lens in the middle, the foot below.
    body = ring(20, 17, 11, 2.2)
    lens = circle(20, 17, 4.5)
    stand = union(segment(20, 28, 20, 32, 1.6), rect(11, 32, 29, 35.5, 1.7))
    paint(img, color, union(body, lens, stand))
    return img


# ---------------------------------------------------------------------------
# The contest button, 44 x 44 drawn at 88 x 88

RED = (0xD0, 0x18, 0x5D, 255)
BLUE = (0x33, 0x81, 0xFF, 255)
GOLD = (0xFF, 0xC8, 0x3D, 255)


def letter_v(x, y, h, half):
    return union(segment(x, y, x + h * 0.35, y + h, half), segment(x + h * 0.35, y + h, x + h * 0.7, y, half))


def letter_s(x, y, h, half):
    """Two bowls: the upper open to the lower right, the lower open to the upper left."""
    w = h * 0.55
    r = h / 4.0
    cx = x + w / 2
    top = ring(cx, y + r, r, half)
    low = ring(cx, y + 3 * r, r, half)
    up = lambda px, py: top(px, py) if not (px > cx + 0.5 and py > y + r) else 1e9
    down = lambda px, py: low(px, py) if not (px < cx - 0.5 and py < y + 3 * r) else 1e9
    return union(up, down)


def contest_button(running, black, state):
    size = 88
    img = blank(size, size)
    c = size / 2.0
    lift = {"normal": 0, "hover": 24, "press": -24}[state]
    tone = lambda col: tuple(max(0, min(255, v + lift)) for v in col[:3]) + (col[3],)
    # A white (or dark) round plate with the two teams' halves inside.
    plate = (0x3A, 0x3A, 0x3A, 255) if black else (0xFF, 0xFF, 0xFF, 255)
    paint(img, (0, 0, 0, 60), circle(c, c + 1.5, c - 1))
    paint(img, plate, circle(c, c, c - 2))
    halves = lambda x, y: tone(RED) if x < c + (y - c) * 0.35 else tone(BLUE)
    paint(img, halves, circle(c, c, c - 7))
    if running:
        # A white stop square: the contest ends.
        paint(img, (0xFF, 0xFF, 0xFF, 255), rect(c - 12, c - 12, c + 12, c + 12, 3))
    else:
        # "VS" in white strokes.
        paint(img, (0xFF, 0xFF, 0xFF, 255), union(letter_v(19, 31, 26, 2.8), letter_s(49, 31, 26, 2.8)))
    return img


# ---------------------------------------------------------------------------
# The contest result cards, 460 x 265; the scores lie at (180, 162) and (252, 162)

def gradient(top, bottom, y0, y1):
    def col(x, y):
        t = max(0.0, min(1.0, (y - y0) / float(y1 - y0)))
        return tuple(int(round(a + (b - a) * t)) for a, b in zip(top, bottom))
    return col


def trophy(img, cx, top, scale, color):
    cup = polygon([(cx - 26 * scale, top), (cx + 26 * scale, top), (cx + 17 * scale, top + 34 * scale),
                   (cx - 17 * scale, top + 34 * scale)])
    bowl = circle(cx, top + 24 * scale, 17 * scale)
    handles = union(ring(cx - 26 * scale, top + 14 * scale, 9 * scale, 3 * scale),
                    ring(cx + 26 * scale, top + 14 * scale, 9 * scale, 3 * scale))
    handles = lambda x, y, h=handles: h(x, y) if abs(x - cx) > 24 * scale else 1e9
    stem = rect(cx - 5 * scale, top + 38 * scale, cx + 5 * scale, top + 50 * scale)
    foot = rect(cx - 18 * scale, top + 50 * scale, cx + 18 * scale, top + 58 * scale, 3 * scale)
    box = (cx - 40 * scale, top - 2, cx + 40 * scale, top + 62 * scale)
    paint(img, color, union(cup, bowl, handles, stem, foot), box)
    star = []
    for i in range(10):
        a = -math.pi / 2 + i * math.pi / 5
        r = (9 if i % 2 == 0 else 4) * scale
        star.append((cx + r * math.cos(a), top + 18 * scale + r * math.sin(a)))
    paint(img, (0xFF, 0xFF, 0xFF, 230), polygon(star), box)


def crown(img, cx, base, color):
    shape = polygon([(cx - 18, base), (cx - 22, base - 20), (cx - 9, base - 10), (cx, base - 26), (cx + 9, base - 10),
                     (cx + 22, base - 20), (cx + 18, base)])
    paint(img, color, shape, (cx - 26, base - 30, cx + 26, base + 2))


def result_card(result):
    w, h = 460, 265
    img = blank(w, h)
    shapes = {
        0: ((0xF2, 0x5C, 0x8E, 255), (0xD0, 0x18, 0x5D, 255)),
        1: ((0x6F, 0xA5, 0xFF, 255), (0x33, 0x81, 0xFF, 255)),
    }
    card = rect(4, 40, w - 4, h - 4, 16)
    if result in shapes:
        top, bottom = shapes[result]
        paint(img, gradient(top, bottom, 40, h), card)
    else:
        paint(img, lambda x, y: RED if x < w / 2 else BLUE, card)
        paint(img, (0xFF, 0xFF, 0xFF, 60), rect(w / 2 - 1, 40, w / 2 + 1, h - 4))
    # Light rays behind the trophy, a ribbon across the card's top edge.
    for i in range(9):
        a = math.pi + (i + 0.5) * math.pi / 9
        paint(img, (0xFF, 0xFF, 0xFF, 34),
              polygon([(230, 58), (230 + 150 * math.cos(a - 0.07), 58 + 150 * math.sin(a - 0.07)),
                       (230 + 150 * math.cos(a + 0.07), 58 + 150 * math.sin(a + 0.07))]),
              (70, 0, 390, 60))
    trophy(img, 230, 12, 1.6, GOLD)
    # Two score plates in the teams' colours with a colon between, centred where the score
    # labels' digits fall.
    for cx, col in ((186, RED), (258, BLUE)):
        paint(img, (0xFF, 0xFF, 0xFF, 255), circle(cx, 175, 25), (cx - 27, 148, cx + 27, 202))
        paint(img, col, circle(cx, 175, 21.5), (cx - 27, 148, cx + 27, 202))
    paint(img, (0xFF, 0xFF, 0xFF, 255), union(circle(222, 168, 3), circle(222, 182, 3)), (214, 160, 230, 190))
    if result in (0, 1):
        crown(img, 186 if result == 0 else 258, 148, GOLD)
    else:
        crown(img, 186, 148, (0xFF, 0xFF, 0xFF, 200))
        crown(img, 258, 148, (0xFF, 0xFF, 0xFF, 200))
    return img


# ---------------------------------------------------------------------------
# The strip's placeholder: the member is on the board

def placeholder(color):
    img = blank(56, 48)
    board = cut(rect(4, 16, 52, 46, 4), rect(7.5, 19.5, 48.5, 42.5, 1.5))
    person = union(circle(28, 9, 6), lower_half(circle(28, 34, 13.5), 20))
    paint(img, color, union(board, person))
    return img


def main():
    title = os.path.join(IMAGES, "Title")
    write_png(os.path.join(title, "icon_student_count.png"), student_count_icon())
    write_png(os.path.join(title, "icon_pen_normal.png"), pen_icon(TITLE_GREY))
    write_png(os.path.join(title, "icon_pen_connected.png"), pen_icon(PEN_GREEN))
    write_png(os.path.join(title, "icon_device_normal.png"), device_icon(TITLE_GREY))
    write_png(os.path.join(title, "icon_device_hover.png"), device_icon(TITLE_WHITE))
    pk = os.path.join(IMAGES, "PK")
    for running, name in ((False, "btn_pk_start"), (True, "btn_pk_close")):
        for black, suffix in ((False, ""), (True, "_black")):
            for state in ("normal", "hover", "press"):
                write_png(os.path.join(pk, "%s%s_%s.png" % (name, suffix, state)), contest_button(running, black, state))
    for result, name in ((0, "PKResultRedTeamVictory"), (1, "PKResultBlueTeamVictory"), (2, "PKResultTied")):
        write_png(os.path.join(pk, name + ".png"), result_card(result))
    camera = os.path.join(IMAGES, "Camera")
    write_png(os.path.join(camera, "placeholder.png"), placeholder((0xFF, 0xFF, 0xFF, 150)))
    write_png(os.path.join(camera, "placeholder_black.png"), placeholder((0xC8, 0xC8, 0xC8, 150)))


if __name__ == "__main__":
    main()
