#!/usr/bin/env python3
"""Draws the pictures of the media cards and the player on the whiteboard: the audio card's play
and pause buttons, the video card's default picture and play button, the player's play, replay,
close, maximise and restore buttons, and the audio card's playing animation (a Lottie file).

Standard library only; the pixel helpers are the skin's. Run it from anywhere:
    python3 kevrin/resources/board/draw_media_board_images.py
"""
import json
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, "..", "skin"))
import draw_skin_images as px  # noqa: E402

OUT = os.path.join(HERE, "Image", "Multimedia")
TEAL = (0x03, 0xB5, 0xAD, 255)
TEAL_DARK = (0x02, 0x96, 0x8F, 255)
WHITE = (0xFF, 0xFF, 0xFF, 255)
SHADE = (0x00, 0x00, 0x00, 0x8C)
SHADE_HOVER = (0x00, 0x00, 0x00, 0xB4)


def triangle(x, y, pts):
    edges = [(pts[i], pts[(i + 1) % 3]) for i in range(3)]
    return max(((bx - ax) * (y - ay) - (by - ay) * (x - ax)) / math.hypot(bx - ax, by - ay)
               for (ax, ay), (bx, by) in edges)


def play_glyph(img, size, colour, scale=1.0):
    c = size / 2.0
    r = size * 0.22 * scale
    pts = [(c - r * 0.7, c - r), (c - r * 0.7, c + r), (c + r * 1.05, c)]
    px.paint(img, colour, lambda x, y: triangle(x, y, pts) - 1.0)


def pause_glyph(img, size, colour):
    c = size / 2.0
    h, w, gap = size * 0.2, size * 0.07, size * 0.08
    px.paint(img, colour, lambda x, y: min(px.rect_dist(x, y, c - gap - w, c - h, c - gap, c + h, 1.5),
                                           px.rect_dist(x, y, c + gap, c - h, c + gap + w, c + h, 1.5)))


def round_button(size, backdrop, glyph):
    img = px.blank(size, size)
    c = size / 2.0
    px.paint(img, backdrop, lambda x, y: px.circle_dist(x, y, c, c, c - 1))
    glyph(img, size)
    return img


def replay_glyph(img, size, colour):
    c = size / 2.0
    r = size * 0.22
    half = size * 0.035
    # An open ring with an arrow head at its upper end.
    def ring(x, y):
        d = abs(math.hypot(x - c, y - c) - r) - half
        angle = math.degrees(math.atan2(y - c, x - c))
        return d if not (-80 < angle < -20) else max(d, 1.5)
    px.paint(img, colour, ring)
    tip = (c + r * math.cos(math.radians(-20)), c + r * math.sin(math.radians(-20)))
    head = [(tip[0] - size * 0.1, tip[1] - size * 0.02), (tip[0] + size * 0.08, tip[1] - size * 0.05),
            (tip[0] + size * 0.01, tip[1] + size * 0.1)]
    px.paint(img, colour, lambda x, y: triangle(x, y, head) - 0.5)


def close_glyph(img, size, colour):
    c, r, half = size / 2.0, size * 0.17, size * 0.035
    px.paint(img, colour, lambda x, y: min(px.seg_dist(x, y, c - r, c - r, c + r, c + r, half),
                                           px.seg_dist(x, y, c - r, c + r, c + r, c - r, half)))


def corners_glyph(img, size, colour, inward):
    c, r, arm, half = size / 2.0, size * 0.2, size * 0.1, size * 0.03
    segs = []
    for sx in (-1, 1):
        for sy in (-1, 1):
            cx, cy = c + sx * r, c + sy * r
            d = -1 if inward else 1
            # Each corner points out (maximise) or in (restore).
            ex, ey = (cx, cy) if not inward else (c + sx * r * 0.45, c + sy * r * 0.45)
            segs.append((ex, ey, ex - sx * arm * (1 if not inward else -1), ey))
            segs.append((ex, ey, ex, ey - sy * arm * (1 if not inward else -1)))
            del d
    px.paint(img, colour, lambda x, y: min(px.seg_dist(x, y, a, b, e, f, half) for a, b, e, f in segs))


def video_icon():
    """The card's picture until a snapshot arrives: a dark frame with a film strip and a clapper."""
    w, h = 256, 144
    img = px.blank(w, h)
    px.paint(img, (0x2E, 0x3D, 0x4B, 255), lambda x, y: px.rect_dist(x, y, 0, 0, w, h, 10))
    px.paint(img, (0x3C, 0x4E, 0x60, 255), lambda x, y: px.rect_dist(x, y, 0, 0, w, 22, 10) if y < 22 else 9)
    for i in range(9):
        x0 = 12 + i * 27
        px.paint(img, (0x22, 0x2D, 0x38, 255), lambda x, y, x0=x0: px.rect_dist(x, y, x0, 7, x0 + 13, 15, 2))
        px.paint(img, (0x22, 0x2D, 0x38, 255), lambda x, y, x0=x0: px.rect_dist(x, y, x0, h - 15, x0 + 13, h - 7, 2))
    return w, h, img


def write(name, size_or_img):
    w, h, img = size_or_img
    px.write_png(os.path.join(OUT, name), w, h, img)


def button(size, backdrop, glyph):
    return size, size, round_button(size, backdrop, glyph)


def playing_animation():
    """A ring that turns around the audio card's pause button while the audio plays (65 x 65)."""
    teal = [0.011764705882352941, 0.7098039215686275, 0.6784313725490196, 1]
    return {
        "v": "5.5.2", "fr": 30, "ip": 0, "op": 45, "w": 65, "h": 65, "nm": "playing", "ddd": 0, "assets": [],
        "layers": [{
            "ddd": 0, "ind": 1, "ty": 4, "nm": "ring", "sr": 1,
            "ks": {"o": {"a": 0, "k": 100},
                   "r": {"a": 1, "k": [{"t": 0, "s": [0], "e": [360], "i": {"x": [1], "y": [1]},
                                        "o": {"x": [0], "y": [0]}}, {"t": 45}]},
                   "p": {"a": 0, "k": [32.5, 32.5, 0]}, "a": {"a": 0, "k": [0, 0, 0]},
                   "s": {"a": 0, "k": [100, 100, 100]}},
            "ao": 0,
            "shapes": [{"ty": "gr", "nm": "g", "it": [
                {"ty": "el", "nm": "e", "d": 1, "p": {"a": 0, "k": [0, 0]}, "s": {"a": 0, "k": [60, 60]}},
                {"ty": "tm", "nm": "t", "s": {"a": 0, "k": 0}, "e": {"a": 0, "k": 35}, "o": {"a": 0, "k": 0}, "m": 1},
                {"ty": "st", "nm": "s", "c": {"a": 0, "k": teal}, "o": {"a": 0, "k": 100}, "w": {"a": 0, "k": 4},
                 "lc": 2, "lj": 2},
                {"ty": "tr", "p": {"a": 0, "k": [0, 0]}, "a": {"a": 0, "k": [0, 0]}, "s": {"a": 0, "k": [100, 100]},
                 "r": {"a": 0, "k": 0}, "o": {"a": 0, "k": 100}}]}],
            "ip": 0, "op": 45, "st": 0, "bm": 0}],
    }


def main():
    write("VideoIcon.png", video_icon())
    write("AudioPlay.png", button(65, TEAL, lambda img, s: play_glyph(img, s, WHITE)))
    write("AudioPlayHover.png", button(65, TEAL_DARK, lambda img, s: play_glyph(img, s, WHITE)))
    write("AudioPause.png", button(65, TEAL, lambda img, s: pause_glyph(img, s, WHITE)))
    write("AudioPauseHover.png", button(65, TEAL_DARK, lambda img, s: pause_glyph(img, s, WHITE)))
    write("VideoPlay.png", button(61, SHADE, lambda img, s: play_glyph(img, s, WHITE)))
    write("VideoPlayHover.png", button(61, SHADE_HOVER, lambda img, s: play_glyph(img, s, WHITE)))
    write("PlayerPlay.png", button(84, SHADE, lambda img, s: play_glyph(img, s, WHITE)))
    write("PlayerReplay.png", button(84, SHADE, lambda img, s: replay_glyph(img, s, WHITE)))
    write("PlayerClose.png", button(50, SHADE, lambda img, s: close_glyph(img, s, WHITE)))
    write("PlayerEnterMax.png", button(50, SHADE, lambda img, s: corners_glyph(img, s, WHITE, False)))
    write("PlayerLeaveMax.png", button(50, SHADE, lambda img, s: corners_glyph(img, s, WHITE, True)))
    with open(os.path.join(HERE, "PlayingAnimation.json"), "w") as f:
        json.dump(playing_animation(), f, separators=(",", ":"))


if __name__ == "__main__":
    main()
