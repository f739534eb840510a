#!/usr/bin/env python3
"""Draws the pictures of the canvas's bars and tool boxes: the tool bar's buttons, separators
and toggle, the bottom bar's buttons, the boxes' choice buttons and pointer arrow (PNG), and
the gadget box's icons (SVG). Light and "Black" (dark) looks, at twice the widget size.
Standard library only:
    python3 kevrin/resources/canvasbars/draw_canvas_bar_images.py
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, "..", "skin"))
from draw_skin_images import blank, paint, rect_dist, seg_dist, circle_dist, save_image  # noqa: E402

TEAL = (3, 181, 173, 255)
WHITE = (255, 255, 255, 255)

# Per look: glyph colour by state and the background under hover.
LOOKS = {
    "": {"glyph": (85, 85, 85, 255), "hover_bg": (238, 241, 245, 255), "hover_glyph": (51, 51, 51, 255)},
    "Black": {"glyph": (221, 221, 221, 255), "hover_bg": (62, 62, 62, 255), "hover_glyph": (255, 255, 255, 255)},
}
STATES = ("", "Hovered", "Pressed")


def ring(cx, cy, r, half):
    return lambda x, y: abs(circle_dist(x, y, cx, cy, r)) - half


def box_outline(x0, y0, x1, y1, half, radius=0.0):
    return lambda x, y: abs(rect_dist(x, y, x0, y0, x1, y1, radius)) - half


def lines(img, colour, segs, half):
    for seg in segs:
        paint(img, colour, lambda x, y, s=seg: seg_dist(x, y, *s, half))


def polygon_dist(points):
    """Signed distance to a convex polygon given clockwise or anticlockwise."""
    def dist(px, py):
        inside = True
        best = 1e9
        n = len(points)
        sign = None
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[(i + 1) % n]
            best = min(best, seg_dist(px, py, ax, ay, bx, by, 0))
            cross = (bx - ax) * (py - ay) - (by - ay) * (px - ax)
            if sign is None:
                sign = cross >= 0
            elif (cross >= 0) != sign:
                inside = False
        return -best if inside else best
    return dist


# ---------------------------------------------------------------------------
# Tool bar buttons, 26 x 26 widgets: 52 x 52 pictures.

def tool_glyph(img, name, c, s=1.0, ox=0.0, oy=0.0):
    """Draws one tool's glyph on a 52-unit grid scaled by s and shifted by (ox, oy)."""
    P = lambda *v: tuple(ox + s * v[i] if i % 2 == 0 else oy + s * v[i] for i in range(len(v)))
    h = 1.8 * s
    if name == "No":
        paint(img, c, polygon_dist([P(16, 10), P(16, 36), P(36, 29)]))
        lines(img, c, [P(23, 30, 29, 42)], 2.6 * s)
    elif name == "Select":
        for i in range(4):
            lines(img, c, [P(10 + i * 8, 12, 14 + i * 8, 12), P(10 + i * 8, 40, 14 + i * 8, 40)], h)
            lines(img, c, [P(10, 12 + i * 7, 10, 15 + i * 7), P(40, 12 + i * 7, 40, 15 + i * 7)], h)
        paint(img, c, polygon_dist([P(26, 22), P(26, 42), P(31, 37), P(38, 37)]))
    elif name == "Pen":
        lines(img, c, [P(16, 36, 36, 14)], 3.2 * s)
        paint(img, c, polygon_dist([P(12, 40), P(14, 32), P(20, 38)]))
    elif name == "Text":
        lines(img, c, [P(14, 13, 38, 13), P(26, 13, 26, 40), P(21, 40, 31, 40)], 2.2 * s)
    elif name == "Shape":
        paint(img, c, ring(*P(20, 20), 8 * s, h))
        paint(img, c, box_outline(*P(22, 24, 40, 40), h, 1.5 * s))
    elif name == "Eraser":
        lines(img, c, [P(17, 33, 31, 19)], 6.5 * s)
        lines(img, c, [P(14, 41, 40, 41)], h)
    elif name == "Pointer":
        paint(img, c, lambda x, y: circle_dist(x, y, *P(26, 26), 5 * s))
        for a in range(8):
            ang = a * math.pi / 4
            lines(img, c, [P(26 + 10 * math.cos(ang), 26 + 10 * math.sin(ang),
                             26 + 15 * math.cos(ang), 26 + 15 * math.sin(ang))], 1.5 * s)
    elif name == "Screenshot":
        lines(img, c, [P(14, 10, 14, 36), P(14, 36, 40, 36), P(10, 16, 36, 16), P(36, 16, 36, 42)], h)
    elif name == "Gadget":
        for gx in (13, 28):
            for gy in (13, 28):
                paint(img, c, lambda x, y, q=P(gx, gy, gx + 11, gy + 11): rect_dist(x, y, *q, 2.5 * s))


def tool_button(name, look, state):
    img = blank(52, 52)
    colours = LOOKS[look]
    glyph = colours["glyph"]
    if state == "Hovered":
        paint(img, colours["hover_bg"], lambda x, y: rect_dist(x, y, 0, 0, 52, 52, 8))
        glyph = colours["hover_glyph"]
    elif state == "Pressed":
        paint(img, TEAL, lambda x, y: rect_dist(x, y, 0, 0, 52, 52, 8))
        glyph = WHITE
    tool_glyph(img, name, glyph)
    return img


def separator(w, h, look):
    img = blank(w, h)
    c = (218, 226, 236, 255) if look == "" else (102, 102, 102, 255)
    paint(img, c, lambda x, y: rect_dist(x, y, 0, 0, w, h, 1))
    return img


def toggle(orient, side, look, state):
    """The collapse toggle: H beside a vertical bar (24 x 48), V above a horizontal one (48 x 24)."""
    w, h = (48, 96) if orient == "H" else (96, 48)
    img = blank(w, h)
    bg = (255, 255, 255, 255) if look == "" else (85, 85, 85, 255)
    border = (218, 226, 236, 255) if look == "" else (102, 102, 102, 255)
    if state == "Hovered":
        bg = LOOKS[look]["hover_bg"]
    elif state == "Pressed":
        bg = TEAL
    paint(img, border, lambda x, y: rect_dist(x, y, 1, 1, w - 1, h - 1, 12))
    paint(img, bg, lambda x, y: rect_dist(x, y, 3, 3, w - 3, h - 3, 10))
    c = WHITE if state == "Pressed" else LOOKS[look]["glyph"]
    cx, cy = w / 2, h / 2
    # "In" hides the bar (slides away from the canvas), "Out" brings it back.
    d = 7
    if orient == "H":
        k = 1 if side == "In" else -1
        lines(img, c, [(cx - k * d / 2, cy - d * 1.4, cx + k * d / 2, cy), (cx + k * d / 2, cy, cx - k * d / 2, cy + d * 1.4)], 2.4)
    else:
        k = -1 if side == "In" else 1
        lines(img, c, [(cx - d * 1.4, cy - k * d / 2, cx, cy + k * d / 2), (cx, cy + k * d / 2, cx + d * 1.4, cy - k * d / 2)], 2.4)
    return img


# ---------------------------------------------------------------------------
# Bottom bar buttons, 44 x 44 widgets: 88 x 88 pictures.

def bottom_button(name, look, state):
    img = blank(88, 88)
    bg = (255, 255, 255, 255) if look == "" else (85, 85, 85, 255)
    border = (218, 226, 236, 255) if look == "" else (102, 102, 102, 255)
    c = LOOKS[look]["glyph"]
    if state == "Hovered":
        bg = LOOKS[look]["hover_bg"]
        c = LOOKS[look]["hover_glyph"]
    elif state == "Pressed":
        bg, border, c = TEAL, TEAL, WHITE
    paint(img, border, lambda x, y: circle_dist(x, y, 44, 44, 42))
    paint(img, bg, lambda x, y: circle_dist(x, y, 44, 44, 40))
    if name == "HandUp":
        paint(img, c, lambda x, y: rect_dist(x, y, 30, 42, 56, 64, 8))
        for fx, top in ((33, 26), (40, 22), (47, 23), (54, 28)):
            lines(img, c, [(fx, top, fx, 46)], 3.2)
        lines(img, c, [(29, 50, 24, 42)], 3.2)
    elif name == "ChatRoom":
        paint(img, c, lambda x, y: abs(rect_dist(x, y, 24, 26, 64, 56, 8)) - 2.2)
        paint(img, c, polygon_dist([(32, 55), (32, 66), (42, 55)]))
        for dx in (34, 44, 54):
            paint(img, c, lambda x, y, dx=dx: circle_dist(x, y, dx, 41, 3))
    else:
        paint(img, c, ring(44, 34, 9, 2.2))
        paint(img, c, lambda x, y: max(abs(circle_dist(x, y, 44, 66, 18)) - 2.2, 52 - y))
    return img


# ---------------------------------------------------------------------------
# Box choice buttons (PNG, 30 x 30 widgets: 60 x 60 pictures) and the pointer arrow.

def choice_button(kind, n, look, state):
    img = blank(60, 60)
    c = (102, 102, 102, 255) if look == "" else (221, 221, 221, 255)
    if state == "Hovered":
        paint(img, LOOKS[look]["hover_bg"], lambda x, y: rect_dist(x, y, 0, 0, 60, 60, 8))
        c = LOOKS[look]["hover_glyph"]
    elif state == "Pressed":
        paint(img, TEAL, lambda x, y: rect_dist(x, y, 0, 0, 60, 60, 8))
        c = WHITE
    if kind == "Width":
        r = {1: 2, 2: 3.5, 3: 6, 4: 9}[n]
        paint(img, c, lambda x, y: circle_dist(x, y, 30, 30, r))
    elif kind == "Size":
        s = {1: 0.55, 2: 0.7, 3: 0.85, 4: 1.0}[n]
        top, bottom = 30 - 20 * s, 30 + 20 * s
        lines(img, c, [(30 - 14 * s, bottom, 30, top), (30, top, 30 + 14 * s, bottom),
                       (30 - 8 * s, 30 + 5 * s, 30 + 8 * s, 30 + 5 * s)], 2.4)
    elif kind == "Style":
        if n == 1:
            lines(img, c, [(12, 30, 48, 30)], 2.2)
        else:
            lines(img, c, [(12, 30, 20, 30), (26, 30, 34, 30), (40, 30, 48, 30)], 2.2)
    elif kind == "Shape":
        h = 2.2
        if n == 1:
            lines(img, c, [(14, 46, 46, 14)], h)
        elif n == 2:
            lines(img, c, [(14, 46, 44, 16)], h)
            paint(img, c, polygon_dist([(47, 13), (33, 18), (42, 27)]))
        elif n == 3:
            paint(img, c, ring(30, 30, 16, h))
        elif n == 4:
            paint(img, c, box_outline(14, 16, 46, 44, h))
        elif n == 5:
            for a, b in (((30, 13), (47, 45)), ((47, 45), (13, 45)), ((13, 45), (30, 13))):
                lines(img, c, [(a[0], a[1], b[0], b[1])], h)
        else:
            pts = [(30, 12), (48, 30), (30, 48), (12, 30)]
            for i in range(4):
                lines(img, c, [pts[i] + pts[(i + 1) % 4]], h)
    return img


def arrow(look):
    """Points right, at the anchor of a box that opens to the left of it (rotated for boxes below)."""
    img = blank(16, 32)
    bg = (255, 255, 255, 255) if look == "" else (85, 85, 85, 255)
    border = (229, 229, 229, 255) if look == "" else (102, 102, 102, 255)
    paint(img, border, polygon_dist([(0, 2), (15, 16), (0, 30)]))
    paint(img, bg, polygon_dist([(-1, 5), (12, 16), (-1, 27)]))
    return img


# ---------------------------------------------------------------------------
# Gadget box icons (SVG, 26 x 26 icons drawn on a 52-unit grid).

GADGETS = ("AnswerCard", "Clock", "AnswerSheet", "Dice", "Race", "ScreenShare",
           "BlackBoardImport", "BlackBoardExport", "PraiseList", "RewardCard")


def gadget_svg(name, colour):
    c = colour
    st = 'fill="none" stroke="%s" stroke-width="3" stroke-linecap="round" stroke-linejoin="round"' % c
    body = {
        "AnswerCard": '<rect x="10" y="8" width="32" height="36" rx="4" %s/><path d="M17 20h18M17 28h18M17 36h10" %s/>' % (st, st),
        "Clock": '<circle cx="26" cy="28" r="16" %s/><path d="M26 19v9l7 5M20 6h12" %s/>' % (st, st),
        "AnswerSheet": '<path d="M12 6h20l8 8v32H12z" %s/><path d="M18 24l5 5 10-10" %s/>' % (st, st),
        "Dice": ('<rect x="9" y="9" width="34" height="34" rx="7" %s/>' % st)
        + "".join('<circle cx="%d" cy="%d" r="3" fill="%s"/>' % (x, y, c) for x, y in ((18, 18), (26, 26), (34, 34))),
        "Race": '<path d="M29 6L14 29h11l-3 17 16-24H27z" %s/>' % st,
        "ScreenShare": '<rect x="7" y="10" width="38" height="26" rx="3" %s/><path d="M18 44h16M26 36v8M20 25l6-6 6 6M26 19v11" %s/>' % (st, st),
        "BlackBoardImport": '<rect x="7" y="8" width="38" height="28" rx="3" %s/><path d="M26 14v16M19 23l7 7 7-7M14 44h24" %s/>' % (st, st),
        "BlackBoardExport": '<rect x="7" y="8" width="38" height="28" rx="3" %s/><path d="M26 30V14M19 21l7-7 7 7M14 44h24" %s/>' % (st, st),
        "PraiseList": '<path d="M10 44V28M22 44V14M34 44V22M44 44H6" %s/>' % st,
        "RewardCard": '<path d="M26 6l6 13 14 2-10 10 2 14-12-7-12 7 2-14L6 21l14-2z" %s/>' % st,
    }[name]
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="52" height="52" viewBox="0 0 52 52">%s</svg>\n' % body)


def main():
    image = os.path.join(HERE, "Image")
    for look in LOOKS:
        main_dir = os.path.join(image, "Main" + look)
        for name in ("No", "Select", "Pen", "Text", "Shape", "Eraser", "Pointer", "Screenshot", "Gadget"):
            for state in STATES:
                save_image(main_dir, "%sButton%s.png" % (name, state), tool_button(name, look, state))
        for orient in ("H", "V"):
            for side in ("In", "Out"):
                for state in STATES:
                    save_image(main_dir, "Toggle%s%sButton%s.png" % (orient, side, state), toggle(orient, side, look, state))
        for name in ("HandUp", "ChatRoom", "UserList"):
            for state in STATES:
                save_image(main_dir, "%sButton%s.png" % (name, state), bottom_button(name, look, state))
        shape_dir = os.path.join(image, "Shape" + look)
        for kind, count in (("Width", 4), ("Size", 4), ("Shape", 6), ("Style", 2)):
            for n in range(1, count + 1):
                for state in STATES:
                    save_image(shape_dir, "%s%dButton%s.png" % (kind, n, state), choice_button(kind, n, look, state))
        save_image(os.path.join(image, "Color" + look), "NewArrow.png", arrow(look))
    save_image(os.path.join(image, "Main"), "HToolbarSeparator.png", separator(60, 4, ""))
    save_image(os.path.join(image, "Main"), "VToolbarSeparator.png", separator(4, 60, ""))

    # "White" icons sit on the light box, "Black" ones on the dark box.
    svg_colours = {"White": ("#555555", "#03B5AD", "#FFFFFF"), "Black": ("#DDDDDD", "#FFFFFF", "#FFFFFF")}
    for look, (normal, hovered, pressed) in svg_colours.items():
        folder = os.path.join(HERE, "Svg", look, "ToolButton")
        os.makedirs(folder, exist_ok=True)
        for name in GADGETS:
            for state, colour in (("", normal), ("Hovered", hovered), ("Pressed", pressed)):
                with open(os.path.join(folder, "%sButton%s.svg" % (name, state)), "w") as f:
                    f.write(gadget_svg(name, colour))


if __name__ == "__main__":
    main()
