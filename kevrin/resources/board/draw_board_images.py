#!/usr/bin/env python3
"""Draws the whiteboard's pictures: tool cursors and pens, stickers, the page bar buttons,
the board label and the rotate button of a picture's tool bar.

Standard library only; the pixel helpers are the skin's. Run it from anywhere:
    python3 kevrin/resources/board/draw_board_images.py
"""
import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, "..", "skin"))
import draw_skin_images as px  # noqa: E402

# Board palette codes 1..8 and the pen picture of each.
PENS = [
    ("PenRed", (0xEC, 0x34, 0x50)),
    ("PenBlue", (0x33, 0x81, 0xFF)),
    ("PenBlack", (0x1D, 0x1E, 0x20)),
    ("PenGreen", (0x48, 0xBD, 0x32)),
    ("PenPurple", (0xA4, 0x29, 0xCA)),
    ("PenGrey", (0xD8, 0xD8, 0xD8)),
    ("PenYellow", (0xFF, 0xCC, 0x01)),
    ("PenPink", (0xFF, 0x87, 0x87)),
]
OUTLINE = (0x2E, 0x3D, 0x4B, 255)
WHITE = (0xFF, 0xFF, 0xFF, 255)


def poly_dist(x, y, points):
    """Signed distance to a closed polygon, negative inside."""
    inside = False
    best = float("inf")
    n = len(points)
    for i in range(n):
        ax, ay = points[i]
        bx, by = points[(i + 1) % n]
        best = min(best, px.seg_dist(x, y, ax, ay, bx, by, 0))
        if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
            inside = not inside
    return -best if inside else best


def pen(rgb):
    """64 x 64, the tip at the top-left corner (the cursor's hot spot)."""
    size = 64
    img = px.blank(size, size)
    colour = rgb + (255,)
    half = 7.0
    # Body along the diagonal, outlined, ending in a grey cap.
    px.paint(img, OUTLINE, lambda x, y: px.seg_dist(x, y, 18, 18, 56, 56, half + 1.5))
    px.paint(img, colour, lambda x, y: px.seg_dist(x, y, 18, 18, 50, 50, half))
    px.paint(img, (0xB8, 0xBE, 0xC6, 255), lambda x, y: px.seg_dist(x, y, 51, 51, 56, 56, half))
    # Sharpened wood and the coloured lead at the tip.
    s = half / math.sqrt(2)
    cone = [(2.5, 2.5), (18 + s, 18 - s), (18 - s, 18 + s)]
    px.paint(img, OUTLINE, lambda x, y: poly_dist(x, y, cone) - 1.2)
    px.paint(img, (0xF3, 0xD2, 0xA2, 255), lambda x, y: poly_dist(x, y, cone))
    lead = [(2.5, 2.5), (9 + s / 2.4, 9 - s / 2.4), (9 - s / 2.4, 9 + s / 2.4)]
    px.paint(img, colour, lambda x, y: poly_dist(x, y, lead))
    return size, size, img


def eraser():
    """64 x 64, the working edge at the left middle (hot spot 0, 16 of the 32 px cursor)."""
    size = 64
    img = px.blank(size, size)
    body = lambda x, y: max(abs(x - 27) - 25, abs(y - 32) - 12) - 0.5
    px.paint(img, OUTLINE, lambda x, y: body(x, y) - 1.5)
    px.paint(img, WHITE, body)
    px.paint(img, (0xFF, 0x87, 0x87, 255), lambda x, y: max(abs(x - 14) - 12, abs(y - 32) - 12) - 0.5)
    return size, size, img


def pointer():
    """64 x 64 laser dot, centred (hot spot 16, 16 of the 32 px cursor)."""
    size = 64
    img = px.blank(size, size)
    for radius, alpha in ((26, 40), (20, 70), (15, 120)):
        px.paint(img, (0xEC, 0x34, 0x50, alpha), lambda x, y, r=radius: px.circle_dist(x, y, 32, 32, r))
    px.paint(img, (0xEC, 0x34, 0x50, 255), lambda x, y: px.circle_dist(x, y, 32, 32, 10))
    px.paint(img, WHITE, lambda x, y: px.circle_dist(x, y, 29, 29, 3.5))
    return size, size, img


def mouse_select():
    """32 x 32 arrow, its tip at the top-left corner; used as a cursor unscaled."""
    size = 32
    img = px.blank(size, size)
    arrow = [(1.5, 1.5), (1.5, 24), (7, 18.5), (11, 27.5), (15, 25.5), (11, 16.5), (19, 16.5)]
    px.paint(img, (0, 0, 0, 255), lambda x, y: poly_dist(x, y, arrow) - 1.2)
    px.paint(img, WHITE, lambda x, y: poly_dist(x, y, arrow))
    return size, size, img


def chevron(direction, colour):
    """48 x 48 (a 24 x 24 button): a chevron pointing left (-1) or right (1)."""
    size = 48
    img = px.blank(size, size)
    tip = 24 + 6 * direction
    back = 24 - 6 * direction
    px.paint(img, colour, lambda x, y: min(px.seg_dist(x, y, back, 14, tip, 24, 2.2),
                                           px.seg_dist(x, y, tip, 24, back, 34, 2.2)))
    return size, size, img


def board_label():
    """120 x 52 (a 60 x 26 label): a pill with a small board and a pen."""
    w, h = 120, 52
    img = px.blank(w, h)
    pill = lambda x, y: math.hypot(max(abs(x - 60) - 34, 0), y - 26) - 24
    px.paint(img, (0x2E, 0x3D, 0x4B, 200), pill)
    frame = lambda x, y: max(abs(x - 52) - 20, abs(y - 24) - 13)
    px.paint(img, WHITE, lambda x, y: abs(frame(x, y)) - 1.6)
    px.paint(img, WHITE, lambda x, y: px.seg_dist(x, y, 44, 42, 40, 48, 1.6))
    px.paint(img, WHITE, lambda x, y: px.seg_dist(x, y, 60, 42, 64, 48, 1.6))
    px.paint(img, (0x33, 0x81, 0xFF, 255), lambda x, y: px.seg_dist(x, y, 40, 30, 48, 20, 1.6))
    px.paint(img, (0x33, 0x81, 0xFF, 255), lambda x, y: px.seg_dist(x, y, 48, 20, 56, 28, 1.6))
    px.paint(img, (0xFF, 0xCC, 0x01, 255), lambda x, y: px.seg_dist(x, y, 78, 36, 92, 16, 3.2))
    px.paint(img, (0xF3, 0xD2, 0xA2, 255), lambda x, y: px.seg_dist(x, y, 76, 39, 78, 36, 2.2))
    return w, h, img


# The pen list's pop-up background, which the busy animation is drawn over.
POPUP = (0x26, 0x2C, 0x38)


def lzw(indices, min_code_size):
    """GIF's variable-width LZW: the code stream as bytes, least significant bit first."""
    clear = 1 << min_code_size
    stop = clear + 1
    out = bytearray()
    acc = 0
    nbits = 0

    def emit(code, size):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    def fresh():
        return {(i,): i for i in range(clear)}, stop + 1, min_code_size + 1

    table, next_code, size = fresh()
    emit(clear, size)
    word = ()
    for index in indices:
        longer = word + (index,)
        if longer in table:
            word = longer
            continue
        emit(table[word], size)
        if next_code == 4096:
            emit(clear, size)
            table, next_code, size = fresh()
        else:
            table[longer] = next_code
            next_code += 1
            if next_code > (1 << size) and size < 12:
                size += 1
        word = (index,)
    if word:
        emit(table[word], size)
    emit(stop, size)
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def write_gif(path, width, height, frames, delay_cs):
    """frames: lists of rows of (r, g, b) over the pop-up background; looped forever."""
    palette = []
    lookup = {}
    indexed = []
    for frame in frames:
        pixels = []
        for row in frame:
            for colour in row:
                if colour not in lookup:
                    lookup[colour] = len(palette)
                    palette.append(colour)
                pixels.append(lookup[colour])
        indexed.append(pixels)
    bits = max(1, (len(palette) - 1).bit_length())
    if bits > 8:
        raise ValueError("more than 256 colours")
    palette += [(0, 0, 0)] * ((1 << bits) - len(palette))
    gif = bytearray(b"GIF89a")
    gif += struct.pack("<HHBBB", width, height, 0x80 | ((bits - 1) << 4) | (bits - 1), 0, 0)
    for r, g, b in palette:
        gif += bytes((r, g, b))
    gif += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    min_code_size = max(2, bits)
    for pixels in indexed:
        gif += struct.pack("<BBBBHBB", 0x21, 0xF9, 4, 0x04, delay_cs, 0, 0)
        gif += struct.pack("<BHHHHB", 0x2C, 0, 0, width, height, 0)
        data = lzw(pixels, min_code_size)
        gif.append(min_code_size)
        for i in range(0, len(data), 255):
            block = data[i:i + 255]
            gif.append(len(block))
            gif += block
        gif.append(0)
    gif.append(0x3B)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(gif)


def spinner_frames(size=20, count=8):
    """A ring of dots whose bright one goes round, over the pop-up background."""
    frames = []
    for step in range(count):
        img = [[POPUP + (255,) for _ in range(size)] for _ in range(size)]
        for dot in range(count):
            angle = 2 * math.pi * dot / count - math.pi / 2
            cx = size / 2 + math.cos(angle) * size * 0.34
            cy = size / 2 + math.sin(angle) * size * 0.34
            age = (step - dot) % count
            alpha = int(255 * max(0.2, 1.0 - age / count))
            px.paint(img, (0xFF, 0xFF, 0xFF, alpha), lambda x, y: px.circle_dist(x, y, cx, cy, size * 0.1))
        frames.append([[(r, g, b) for r, g, b, _ in row] for row in img])
    return frames


def connected_mark():
    """20 x 20 (a 10 x 10 label): a green disc with a white tick."""
    size = 20
    img = px.blank(size, size)
    px.paint(img, (0x48, 0xBD, 0x32, 255), lambda x, y: px.circle_dist(x, y, 10, 10, 9))
    px.paint(img, WHITE, lambda x, y: min(px.seg_dist(x, y, 5.5, 10.5, 8.5, 13.5, 1.1),
                                          px.seg_dist(x, y, 8.5, 13.5, 14.5, 6.5, 1.1)))
    return size, size, img


# Stickers: the colour goes on the group with id "main", the first child of the first group;
# the drawing is inside it. (width, height, attributes of "main", drawing)
STICKERS = {
    "Star": (100, 95, 'fill="#FFC60B"',
             '<path d="M50 0 L61.8 36.3 L100 36.3 L69.1 58.7 L80.9 95 L50 72.6 L19.1 95 L30.9 58.7 '
             'L0 36.3 L38.2 36.3 Z"/>'),
    "Heart": (60, 50, 'fill="#D6204B"',
              '<path d="M30 49 C12 36 1 26 1 14 C1 6 7 1 15 1 C22 1 27 5 30 10 C33 5 38 1 45 1 '
              'C53 1 59 6 59 14 C59 26 48 36 30 49 Z"/>'),
    "Cloud": (187, 127, 'fill="#FEFFFF" stroke="#333333" stroke-width="3" stroke-linejoin="round"',
              '<path d="M40 122 C19 122 4 108 4 89 C4 71 18 58 36 59 C36 33 58 14 84 17 C98 4 126 2 141 17 '
              'C161 14 177 31 175 51 C185 58 185 74 182 88 C180 108 164 122 146 122 Z"/>'),
}


def sticker_svg(width, height, attributes, drawing):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">\n'
            '  <g>\n    <g id="main" %s>\n      %s\n    </g>\n  </g>\n</svg>\n'
            % (width, height, width, height, attributes, drawing))


# The rotate button of a picture's tool bar, 56 x 56 for a 28 x 28 button: a round arrow
# turning clockwise on a disc. (disc, rim, arrow) per state.
ROTATE_STATES = {
    "": ((0xFF, 0xFF, 0xFF, 235), (0xC4, 0xC9, 0xD1, 255), (0x2A, 0x35, 0x54, 255)),
    "Hovered": ((0xEB, 0xF2, 0xFF, 255), (0x33, 0x81, 0xFF, 255), (0x33, 0x81, 0xFF, 255)),
    "Pressed": ((0xD6, 0xE4, 0xFF, 255), (0x1F, 0x5F, 0xCC, 255), (0x1F, 0x5F, 0xCC, 255)),
}


def rotate_button(disc, rim, arrow):
    size = 56
    c = size / 2
    img = px.blank(size, size)
    px.paint(img, rim, lambda x, y: px.circle_dist(x, y, c, c, 26))
    px.paint(img, disc, lambda x, y: px.circle_dist(x, y, c, c, 24))
    radius = 12

    def arc(x, y):
        # Three quarters of a ring, open at the top right.
        angle = math.atan2(y - c, x - c)
        if -math.pi / 2 < angle < 0:
            ends = [(c, c - radius), (c + radius, c)]
            return min(math.hypot(x - ex, y - ey) for ex, ey in ends) - 2.2
        return abs(math.hypot(x - c, y - c) - radius) - 2.2

    px.paint(img, arrow, arc)
    # The head at the ring's end on top, pointing right (clockwise).
    head = [(c + 7, c - radius), (c - 1, c - radius - 7), (c - 1, c - radius + 7)]
    px.paint(img, arrow, lambda x, y: poly_dist(x, y, head))
    return size, size, img


def main():
    out = lambda *parts: os.path.join(HERE, *parts)
    for name, rgb in PENS:
        px.write_png(out("Image", "Pen", name + ".png"), *pen(rgb))
    px.write_png(out("Image", "Pen", "Eraser.png"), *eraser())
    px.write_png(out("Image", "Pen", "Pointer.png"), *pointer())
    px.write_png(out("Image", "Pen", "MouseSelect.png"), *mouse_select())
    for name, direction in (("page_prev", -1), ("page_next", 1)):
        px.write_png(out("Image", "Board", name + "_normal.png"), *chevron(direction, (0x2E, 0x3D, 0x4B, 255)))
        px.write_png(out("Image", "Board", name + "_disabled.png"), *chevron(direction, (0xC4, 0xC9, 0xD1, 255)))
    px.write_png(out("Image", "Board", "board_icon.png"), *board_label())
    write_gif(out("Image", "BlePen", "loading.gif"), 20, 20, spinner_frames(), 10)
    px.write_png(out("Image", "BlePen", "connected.png"), *connected_mark())
    os.makedirs(out("Sticker"), exist_ok=True)
    for name, (width, height, attributes, drawing) in STICKERS.items():
        with open(out("Sticker", name + ".svg"), "w") as f:
            f.write(sticker_svg(width, height, attributes, drawing))
    for state, colours in ROTATE_STATES.items():
        px.write_png(out("Image", "Board", "RotateButton" + state + ".png"), *rotate_button(*colours))


if __name__ == "__main__":
    main()
