#!/usr/bin/env python3
"""Draws the cloud-drive entry icons: one per entry type, at twice their 22 x 22 size.

Standard library only. Each icon is a stack of flat shapes, antialiased by 4 x 4 samples
per pixel. Run it from anywhere:
    python3 kevrin/resources/filesystem/draw_filesystem_icons.py
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SIZE = 44
SAMPLES = 4


def save_png(path, rgba_rows):
    data = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in rgba_rows)

    def block(kind, payload):
        crc = zlib.crc32(kind + payload) & 0xFFFFFFFF
        return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", crc)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + block(b"IHDR", header)
                  + block(b"IDAT", zlib.compress(data, 9)) + block(b"IEND", b""))


def render(layers):
    """layers: (r, g, b) and an inside(x, y) test, painted in order."""
    rows = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            r = g = b = a = 0.0
            for colour, inside in layers:
                hits = sum(inside(px + (i + 0.5) / SAMPLES, py + (j + 0.5) / SAMPLES)
                           for i in range(SAMPLES) for j in range(SAMPLES))
                cover = hits / float(SAMPLES * SAMPLES)
                if cover == 0:
                    continue
                out_a = cover + a * (1 - cover)
                r = (colour[0] * cover + r * a * (1 - cover)) / out_a
                g = (colour[1] * cover + g * a * (1 - cover)) / out_a
                b = (colour[2] * cover + b * a * (1 - cover)) / out_a
                a = out_a
            row.append((int(round(r)), int(round(g)), int(round(b)), int(round(a * 255))))
        rows.append(row)
    return rows


def rounded_box(x0, y0, x1, y1, radius):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + radius), x1 - radius)
        cy = min(max(y, y0 + radius), y1 - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2
    return inside


def disc(cx, cy, radius):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def triangle(ax, ay, bx, by, cx, cy):
    def side(px, py, qx, qy, x, y):
        return (qx - px) * (y - py) - (qy - py) * (x - px)

    def inside(x, y):
        d1, d2, d3 = side(ax, ay, bx, by, x, y), side(bx, by, cx, cy, x, y), side(cx, cy, ax, ay, x, y)
        return (d1 >= 0 and d2 >= 0 and d3 >= 0) or (d1 <= 0 and d2 <= 0 and d3 <= 0)
    return inside


def stroke(ax, ay, bx, by, half):
    def inside(x, y):
        vx, vy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * vx + (y - ay) * vy) / float(vx * vx + vy * vy)))
        return (x - ax - t * vx) ** 2 + (y - ay - t * vy) ** 2 <= half ** 2
    return inside


def union(*tests):
    return lambda x, y: any(t(x, y) for t in tests)


WHITE = (255, 255, 255)


def folder(colour, badge=None):
    layers = [(colour, union(rounded_box(4, 8, 19, 16, 2), rounded_box(4, 12, 40, 36, 3)))]
    if badge:
        layers += badge
    return layers


def page(colour, glyph):
    # The page with its top right corner folded over.
    box = rounded_box(8, 4, 36, 40, 3)
    body = lambda x, y: box(x, y) and not (x > 27 and x - 27 > y - 4)
    fold = triangle(27, 4, 36, 13, 27, 13)
    return [(colour, body), (tuple(min(255, c + 60) for c in colour), fold)] + glyph


def lines(*ys):
    return [(WHITE, union(*[stroke(14, y, 30, y, 1.3) for y in ys]))]


ICONS = {
    "icon_icloud_folder": folder((0xFF, 0xC5, 0x3D)),
    "icon_shared": folder((0x4A, 0x90, 0xE2),
                          [(WHITE, union(disc(22, 21, 4), rounded_box(14, 26, 30, 32, 3)))]),
    "icon_icloud_word": page((0x2B, 0x7C, 0xD3), lines(18, 24, 30)),
    "icon_icloud_pdf": page((0xE5, 0x48, 0x3F), lines(20, 27)),
    "icon_icloud_ppt": page((0xF0, 0x87, 0x3C), [(WHITE, rounded_box(14, 17, 30, 29, 1.5))]),
    "icon_icloud_video": page((0x8E, 0x5C, 0xF0), [(WHITE, triangle(17, 16, 17, 32, 29, 24))]),
    "icon_icloud_music": page((0x19, 0xB2, 0xA8),
                              [(WHITE, union(disc(19, 29, 3.5), stroke(22, 29, 22, 15, 1.2),
                                             stroke(22, 15, 28, 18, 1.2)))]),
    "icon_icloud_photo": page((0x3F, 0xB9, 0x6A),
                              [(WHITE, union(triangle(13, 32, 21, 20, 29, 32), disc(27, 18, 2.5)))]),
    "icon_icloud_html": page((0x5B, 0x6B, 0xF0),
                             [(WHITE, union(stroke(18, 18, 13, 24, 1.3), stroke(13, 24, 18, 30, 1.3),
                                            stroke(26, 18, 31, 24, 1.3), stroke(31, 24, 26, 30, 1.3)))]),
    "icon_icloud_bs": page((0x2F, 0xB5, 0xF5), [(WHITE, union(stroke(15, 31, 28, 18, 1.8), disc(14.5, 31.5, 1.5)))]),
    "icon_icloud_unknownfile": page((0xB5, 0xBB, 0xC4), [(WHITE, union(disc(22, 31, 1.8), stroke(22, 26, 22, 24, 1.3),
                                                                         stroke(22, 24, 26, 20, 1.3),
                                                                         stroke(26, 20, 22, 16, 1.3),
                                                                         stroke(22, 16, 18, 19, 1.3)))]),
}


def main():
    for name, layers in ICONS.items():
        save_png(os.path.join(HERE, name + ".png"), render(layers))


if __name__ == "__main__":
    main()
