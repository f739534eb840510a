#!/usr/bin/env python3
"""Draws the main window's images (navigation icons, card icons and avatar, menu marks, the
credits pictures) and the local service's demo photos, writes the loading animation and makes
the credits music.

Standard library only, except the music, which is written as WAV and encoded to MP3 with the
ffmpeg command. Run it from anywhere:
    python3 kevrin/resources/mainwindow/draw_mainwindow_assets.py
"""
import json
import math
import os
import struct
import subprocess
import sys
import tempfile
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, "..", "skin"))
from draw_skin_images import blank, circle_dist, paint, rect_dist, seg_dist, write_png  # noqa: E402

TEAL = (3, 181, 173, 255)
GREEN = (34, 219, 136, 255)
GREY = (127, 137, 154, 255)
LIGHT_GREY = (187, 187, 187, 255)
WHITE = (255, 255, 255, 255)


def outline(d, width):
    return abs(d) - width / 2


def image(size, shapes):
    """shapes: list of (colour, distance function); painted in order."""
    w, h = size
    img = blank(w, h)
    for colour, dist in shapes:
        paint(img, colour, dist)
    return w, h, img


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3)) + (255,)


# ---- navigation icons: 16 x 16 glyphs on 40 x 30 strips ----

def nav_icon(kind, colour):
    if kind == "schedule":
        shapes = [(colour, lambda x, y: outline(rect_dist(x, y, 2, 3, 14, 14, 1.5), 1.4)),
                  (colour, lambda x, y: rect_dist(x, y, 2, 3, 14, 6.5)),
                  (colour, lambda x, y: min(seg_dist(x, y, 5.5, 1.5, 5.5, 4, 0.8),
                                            seg_dist(x, y, 10.5, 1.5, 10.5, 4, 0.8)))]
    elif kind == "history":
        shapes = [(colour, lambda x, y: outline(circle_dist(x, y, 8, 8, 6), 1.4)),
                  (colour, lambda x, y: min(seg_dist(x, y, 8, 8, 8, 4.5, 0.7),
                                            seg_dist(x, y, 8, 8, 10.5, 9.5, 0.7)))]
    elif kind == "icloud":
        cloud = lambda x, y: min(circle_dist(x, y, 5.5, 9.5, 3), circle_dist(x, y, 9, 7.5, 4),
                                 circle_dist(x, y, 12, 10, 2.5), rect_dist(x, y, 5.5, 9, 12, 12.5))
        shapes = [(colour, lambda x, y: outline(cloud(x, y), 1.4))]
    elif kind == "dev":
        shapes = [(colour, lambda x, y: outline(rect_dist(x, y, 2, 2.5, 14, 11, 1.2), 1.4)),
                  (colour, lambda x, y: min(seg_dist(x, y, 8, 11, 8, 13.5, 0.7),
                                            seg_dist(x, y, 5, 13.8, 11, 13.8, 0.7)))]
    else:  # menu
        shapes = [(colour, lambda x, y: min(seg_dist(x, y, 3, 4, 13, 4, 0.8), seg_dist(x, y, 3, 8, 13, 8, 0.8),
                                            seg_dist(x, y, 3, 12, 13, 12, 0.8)))]
    # The 16-pixel glyph sits 18 pixels in from the left of a button-high strip, where the
    # button's text padding leaves room for it.
    shifted = [(c, (lambda d: lambda x, y: d(x - 18, y - 7))(d)) for c, d in shapes]
    return image((40, 30), shifted)


# ---- course cards ----

def avatar(size):
    s = size / 120.0
    return image((size, size), [
        ((230, 234, 240, 255), lambda x, y: circle_dist(x, y, 60 * s, 60 * s, 59 * s)),
        (WHITE, lambda x, y: circle_dist(x, y, 60 * s, 48 * s, 19 * s)),
        (WHITE, lambda x, y: max(circle_dist(x, y, 60 * s, 112 * s, 38 * s),
                                 circle_dist(x, y, 60 * s, 60 * s, 59 * s))),
    ])


def document(colour, glyph):
    body = lambda x, y: rect_dist(x, y, 6, 3, 30, 33, 3)
    shapes = [(colour, body),
              (mix(colour, WHITE, 0.45), lambda x, y: rect_dist(x, y, 23, 3, 30, 10, 1))]
    if glyph == "lines":
        shapes.append((WHITE, lambda x, y: min(seg_dist(x, y, 11, 16, 25, 16, 1.1),
                                               seg_dist(x, y, 11, 21, 25, 21, 1.1),
                                               seg_dist(x, y, 11, 26, 20, 26, 1.1))))
    elif glyph == "w":
        shapes.append((WHITE, lambda x, y: min(seg_dist(x, y, 11, 14, 14, 26, 1.1), seg_dist(x, y, 14, 26, 18, 17, 1.1),
                                               seg_dist(x, y, 18, 17, 22, 26, 1.1), seg_dist(x, y, 22, 26, 25, 14, 1.1))))
    elif glyph == "p":
        shapes.append((WHITE, lambda x, y: min(seg_dist(x, y, 13, 14, 13, 27, 1.2),
                                               outline(circle_dist(x, y, 17, 18, 4), 2.2))))
    elif glyph == "note":
        shapes.append((WHITE, lambda x, y: min(circle_dist(x, y, 15, 25, 3), seg_dist(x, y, 17.5, 25, 17.5, 13, 1.0),
                                               seg_dist(x, y, 17.5, 13, 23, 15, 1.0))))
    elif glyph == "play":
        def triangle(x, y):
            # Right-pointing triangle from (13, 12) to (13, 26) and (25, 19).
            return max(13 - x, (y - 19) * 0.76 + (x - 25) * 0.65, -(y - 19) * 0.76 + (x - 25) * 0.65)
        shapes.append((WHITE, triangle))
    return image((36, 36), shapes)


def chevron(colour, w, h):
    return image((w, h), [(colour, lambda x, y: min(seg_dist(x, y, w * 0.3, h * 0.2, w * 0.7, h * 0.5, 1.3),
                                                    seg_dist(x, y, w * 0.7, h * 0.5, w * 0.3, h * 0.8, 1.3)))])


def review(colour):
    return image((36, 36), [(colour, lambda x, y: outline(circle_dist(x, y, 18, 18, 14), 2.4)),
                            (colour, lambda x, y: max(15 - x, (y - 18) * 0.8 + (x - 24) * 0.6,
                                                      -(y - 18) * 0.8 + (x - 24) * 0.6))])


def report(colour):
    return image((36, 36), [(colour, lambda x, y: outline(rect_dist(x, y, 7, 4, 29, 32, 3), 2.4)),
                            (colour, lambda x, y: min(seg_dist(x, y, 12, 13, 24, 13, 1.2),
                                                      seg_dist(x, y, 12, 19, 24, 19, 1.2),
                                                      seg_dist(x, y, 12, 25, 19, 25, 1.2)))])


def check_mark():
    return image((24, 20), [(TEAL, lambda x, y: min(seg_dist(x, y, 3, 10, 9, 16, 1.6),
                                                    seg_dist(x, y, 9, 16, 21, 4, 1.6)))])


# ---- credits panel ----

def gradient(x, width):
    return mix(TEAL, GREEN, max(0.0, min(1.0, x / width)))


def declaration():
    w, h = 648, 174
    img = blank(w, h)
    for y in range(h):
        for x in range(w):
            d = rect_dist(x + 0.5, y + 0.5, 2, 2, w - 2, h - 2, 24)
            if d < 0.5:
                img[y][x] = gradient(x, w)[:3] + (int(255 * min(1.0, 0.5 - d)),)
    lines = [(40, 48, 420), (40, 88, 560), (40, 128, 300)]
    paint(img, WHITE, lambda x, y: min(seg_dist(x, y, x0, yy, x1, yy, 7) for x0, yy, x1 in lines))
    return w, h, img


def portrait():
    w, h = 358, 434
    return image((w, h), [
        ((240, 248, 247, 255), lambda x, y: rect_dist(x, y, 4, 4, w - 4, h - 4, 20)),
        (TEAL, lambda x, y: outline(rect_dist(x, y, 4, 4, w - 4, h - 4, 20), 6)),
        (mix(TEAL, WHITE, 0.3), lambda x, y: circle_dist(x, y, w / 2, 160, 70)),
        (mix(GREEN, WHITE, 0.2), lambda x, y: max(circle_dist(x, y, w / 2, 420, 150),
                                                  rect_dist(x, y, 4, 4, w - 4, h - 4, 20))),
    ])


def name_card():
    w, h = 1004, 386
    img = blank(w, h)
    paint(img, (250, 252, 252, 255), lambda x, y: rect_dist(x, y, 2, 2, w - 2, h - 2, 16))
    paint(img, (220, 236, 234, 255), lambda x, y: outline(rect_dist(x, y, 2, 2, w - 2, h - 2, 16), 3))
    for y in range(10, 52):
        for x in range(300, 704):
            if rect_dist(x + 0.5, y + 0.5, 300, 10, 704, 52, 21) < 0:
                img[y][x] = gradient(x - 300, 404)
    return w, h, img


# ---- loading animation ----

def loading_animation():
    """A teal arc turning once a second, 80 x 80 at 30 fps."""
    return {
        "v": "5.5.2", "fr": 30, "ip": 0, "op": 30, "w": 80, "h": 80, "nm": "web_loading", "ddd": 0,
        "assets": [],
        "layers": [{
            "ddd": 0, "ind": 1, "ty": 4, "nm": "arc", "sr": 1,
            "ks": {"o": {"a": 0, "k": 100},
                   "r": {"a": 1, "k": [{"t": 0, "s": [0], "e": [360],
                                        "i": {"x": [1], "y": [1]}, "o": {"x": [0], "y": [0]}}, {"t": 30}]},
                   "p": {"a": 0, "k": [40, 40, 0]}, "a": {"a": 0, "k": [0, 0, 0]},
                   "s": {"a": 0, "k": [100, 100, 100]}},
            "ao": 0,
            "shapes": [{"ty": "gr", "nm": "g", "it": [
                {"ty": "el", "nm": "e", "d": 1, "p": {"a": 0, "k": [0, 0]}, "s": {"a": 0, "k": [56, 56]}},
                {"ty": "tm", "nm": "t", "s": {"a": 0, "k": 0}, "e": {"a": 0, "k": 70}, "o": {"a": 0, "k": 0}, "m": 1},
                {"ty": "st", "nm": "s", "c": {"a": 0, "k": [3 / 255, 181 / 255, 173 / 255, 1]},
                 "o": {"a": 0, "k": 100}, "w": {"a": 0, "k": 6}, "lc": 2, "lj": 2},
                {"ty": "tr", "p": {"a": 0, "k": [0, 0]}, "a": {"a": 0, "k": [0, 0]},
                 "s": {"a": 0, "k": [100, 100]}, "r": {"a": 0, "k": 0}, "o": {"a": 0, "k": 100}},
            ]}],
            "ip": 0, "op": 30, "st": 0, "bm": 0,
        }],
    }


# ---- credits music ----

def write_music(path):
    """A slow arpeggio over four chords, 16 s, soft sine tones with a fading tail."""
    rate = 22050
    chords = [(261.63, 329.63, 392.00), (220.00, 261.63, 329.63),
              (174.61, 220.00, 261.63), (196.00, 246.94, 293.66)]
    note_s = 0.5
    samples = []
    for bar in range(8):
        chord = chords[bar % 4]
        for step in range(4):
            freq = chord[step % 3] * (2 if step == 3 else 1)
            for i in range(int(rate * note_s)):
                t = i / rate
                envelope = min(1.0, t / 0.02) * math.exp(-3.0 * t)
                value = 0.35 * envelope * (math.sin(2 * math.pi * freq * t) + 0.3 * math.sin(4 * math.pi * freq * t))
                samples.append(int(max(-1.0, min(1.0, value)) * 32767))
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "music.wav")
        with wave.open(wav, "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(rate)
            out.writeframes(struct.pack("<%dh" % len(samples), *samples))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", wav, "-codec:a", "libmp3lame", "-b:a", "64k",
                        "-map_metadata", "-1", "-fflags", "+bitexact", "-flags:a", "+bitexact", path], check=True)


def demo_photo(colour):
    """A demo account's photo for the local service: a person on a coloured disc."""
    size = 120
    return image((size, size), [
        (colour, lambda x, y: circle_dist(x, y, 60, 60, 59)),
        (WHITE, lambda x, y: circle_dist(x, y, 60, 46, 20)),
        (WHITE, lambda x, y: max(circle_dist(x, y, 60, 114, 40), circle_dist(x, y, 60, 60, 59))),
    ])


def main():
    out = lambda *parts: os.path.join(HERE, *parts)
    for kind in ("schedule", "history", "icloud", "dev", "menu"):
        write_png(out("Nav", "%s_normal.png" % kind), *nav_icon(kind, GREY))
        write_png(out("Nav", "%s_checked.png" % kind), *nav_icon(kind, TEAL if kind == "menu" else WHITE))
    write_png(out("schedule", "icon_infobox_avatar.png"), *avatar(120))
    for name, colour, glyph in (("icon_pdf", (240, 91, 72, 255), "lines"), ("icon_word", (60, 127, 240, 255), "w"),
                                ("icon_ppt", (240, 138, 60, 255), "p"), ("icon_music", (142, 108, 240, 255), "note"),
                                ("icon_video", (45, 190, 140, 255), "play")):
        write_png(out("schedule", name + ".png"), *document(colour, glyph))
    write_png(out("schedule", "icon_homepage_right_green.png"), *chevron(TEAL, 20, 22))
    write_png(out("schedule", "icon_homepage_right_grey.png"), *chevron(LIGHT_GREY, 20, 22))
    write_png(out("schedule", "icon_myhistory_review_nor.png"), *review(TEAL))
    write_png(out("schedule", "icon_myhistory_review_disabled.png"), *review(LIGHT_GREY))
    write_png(out("schedule", "icon_myhistory_coursereport_nor.png"), *report(TEAL))
    write_png(out("Menu", "expand.png"), *chevron(GREY, 12, 22))
    write_png(out("Menu", "check.png"), *check_mark())
    write_png(out("OurBrenlo", "declaration.png"), *declaration())
    write_png(out("OurBrenlo", "portrait.png"), *portrait())
    write_png(out("OurBrenlo", "our_name.png"), *name_card())
    with open(out("web_loading.json"), "w") as f:
        json.dump(loading_animation(), f, separators=(",", ":"))
    write_music(os.path.join(HERE, "..", "Assets", "Sound", "background2.mp3"))
    # The local service's demo accounts show these through their photo addresses.
    demo_files = os.path.join(HERE, "..", "..", "..", "localservice", "demofiles")
    write_png(os.path.join(demo_files, "avatar_wang.png"), *demo_photo(mix(TEAL, GREEN, 0.3)))
    write_png(os.path.join(demo_files, "avatar_ming.png"), *demo_photo((240, 138, 60, 255)))


if __name__ == "__main__":
    main()
