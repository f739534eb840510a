#!/usr/bin/env python3
"""Makes the video tiles' own artwork: the raised-hand movie (Handup.gif), the praise
animation (PraiseAnimation.json, Lottie) and the praise sound (Praise.wav).

Standard library only. Run it from anywhere:
    python3 kevrin/resources/camera/draw_camera_assets.py
"""
import json
import math
import os
import struct
import wave

HERE = os.path.dirname(os.path.abspath(__file__))


def write_gif(path, width, height, palette, frames, delay_cs):
    """An animated GIF; every frame a list of palette indices (at most 4 colours).

    The codes stay 3 bits wide: a clear code follows every second pixel, so the
    table never grows past its first size."""
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", width, height, 0xF1, 0, 0)  # global table of 4 colours
    for r, g, b in palette + [(0, 0, 0)] * (4 - len(palette)):
        out += bytes((r, g, b))
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for pixels in frames:
        out += struct.pack("<BBBBHB", 0x21, 0xF9, 4, 0x09, delay_cs, 0) + b"\x00"  # index 0 transparent
        out += struct.pack("<BHHHHB", 0x2C, 0, 0, width, height, 0)
        out += bytes((2,))  # minimum code size
        clear, end = 4, 5
        codes = []
        for i, p in enumerate(pixels):
            if i % 2 == 0:
                codes.append(clear)
            codes.append(p)
        codes.append(end)
        bits = 0
        nbits = 0
        data = bytearray()
        for c in codes:
            bits |= c << nbits
            nbits += 3
            while nbits >= 8:
                data.append(bits & 0xFF)
                bits >>= 8
                nbits -= 8
        if nbits:
            data.append(bits & 0xFF)
        for i in range(0, len(data), 255):
            block = data[i:i + 255]
            out += bytes((len(block),)) + block
        out += b"\x00"
    out += b"\x3B"
    with open(path, "wb") as f:
        f.write(out)


def hand_frame(size, lift):
    """A raised hand: palm and four fingers, lifted by `lift` pixels."""
    pixels = []
    for y in range(size):
        for x in range(size):
            yy = y + lift
            palm = 14 <= x <= 33 and 24 <= yy <= 40
            finger = any(fx <= x <= fx + 3 and 8 <= yy <= 26 for fx in (14, 19, 24, 29))
            thumb = 8 <= x <= 13 and 26 <= yy <= 33
            inside = palm or finger or thumb
            edge = False
            if not inside:
                for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                    nx, ny = x + dx, yy + dy
                    if (14 <= nx <= 33 and 24 <= ny <= 40) or \
                            any(fx <= nx <= fx + 3 and 8 <= ny <= 26 for fx in (14, 19, 24, 29)) or \
                            (8 <= nx <= 13 and 26 <= ny <= 33):
                        edge = True
            pixels.append(1 if inside else (2 if edge else 0))
    return pixels


def write_lottie(path):
    """A thumb-up disc that pops in, glows and fades: 160 x 120, 25 fps, 40 frames."""
    def keyframes(pairs):
        out = []
        for (t, v), nxt in zip(pairs, pairs[1:] + [None]):
            k = {"t": t, "s": v}
            if nxt is not None:
                k["i"] = {"x": [0.4], "y": [1]}
                k["o"] = {"x": [0.6], "y": [0]}
            out.append(k)
        return out

    disc = {
        "ty": "gr",
        "it": [
            {"ty": "el", "p": {"a": 0, "k": [0, 0]}, "s": {"a": 0, "k": [56, 56]}},
            {"ty": "fl", "c": {"a": 0, "k": [1, 0.76, 0.2, 1]}, "o": {"a": 0, "k": 100}},
            {"ty": "tr", "p": {"a": 0, "k": [0, 0]}, "a": {"a": 0, "k": [0, 0]}, "s": {"a": 0, "k": [100, 100]},
             "r": {"a": 0, "k": 0}, "o": {"a": 0, "k": 100}},
        ],
    }
    thumb = {
        "ty": "gr",
        "it": [
            {"ty": "rc", "p": {"a": 0, "k": [2, 6]}, "s": {"a": 0, "k": [22, 18]}, "r": {"a": 0, "k": 4}},
            {"ty": "rc", "p": {"a": 0, "k": [4, -8]}, "s": {"a": 0, "k": [8, 16]}, "r": {"a": 0, "k": 4}},
            {"ty": "rc", "p": {"a": 0, "k": [-12, 6]}, "s": {"a": 0, "k": [6, 18]}, "r": {"a": 0, "k": 2}},
            {"ty": "fl", "c": {"a": 0, "k": [1, 1, 1, 1]}, "o": {"a": 0, "k": 100}},
            {"ty": "tr", "p": {"a": 0, "k": [0, 0]}, "a": {"a": 0, "k": [0, 0]}, "s": {"a": 0, "k": [100, 100]},
             "r": {"a": 0, "k": 0}, "o": {"a": 0, "k": 100}},
        ],
    }
    ring = {
        "ty": "gr",
        "it": [
            {"ty": "el", "p": {"a": 0, "k": [0, 0]}, "s": {"a": 1, "k": keyframes([(8, [56, 56]), (30, [110, 110])])}},
            {"ty": "st", "c": {"a": 0, "k": [1, 0.85, 0.4, 1]}, "o": {"a": 0, "k": 100}, "w": {"a": 0, "k": 3}},
            {"ty": "tr", "p": {"a": 0, "k": [0, 0]}, "a": {"a": 0, "k": [0, 0]}, "s": {"a": 0, "k": [100, 100]},
             "r": {"a": 0, "k": 0},
             "o": {"a": 1, "k": keyframes([(8, [100]), (30, [0])])}},
        ],
    }
    layer = {
        "ddd": 0, "ind": 1, "ty": 4, "nm": "praise", "sr": 1, "ip": 0, "op": 40, "st": 0,
        "ks": {
            "o": {"a": 1, "k": keyframes([(0, [0]), (4, [100]), (30, [100]), (39, [0])])},
            "r": {"a": 0, "k": 0},
            "p": {"a": 0, "k": [80, 60, 0]},
            "a": {"a": 0, "k": [0, 0, 0]},
            "s": {"a": 1, "k": keyframes([(0, [20, 20, 100]), (6, [125, 125, 100]), (10, [100, 100, 100]),
                                           (39, [100, 100, 100])])},
        },
        "shapes": [ring, thumb, disc],
    }
    doc = {"v": "5.5.2", "fr": 25, "ip": 0, "op": 40, "w": 160, "h": 120, "nm": "PraiseAnimation",
           "ddd": 0, "assets": [], "layers": [layer]}
    with open(path, "w") as f:
        json.dump(doc, f, separators=(",", ":"))


def write_wav(path):
    """Two short rising tones with a soft decay."""
    rate = 22050
    samples = []
    for freq, start, length in ((880.0, 0.0, 0.16), (1318.5, 0.12, 0.30)):
        first = int(start * rate)
        while len(samples) < first + int(length * rate):
            samples.append(0.0)
        for i in range(int(length * rate)):
            t = i / rate
            env = min(1.0, t / 0.01) * math.exp(-t * 9)
            samples[first + i] += 0.35 * env * math.sin(2 * math.pi * freq * t)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1, min(1, s)) * 32000)) for s in samples))


def main():
    palette = [(0, 0, 0), (0xFF, 0xC8, 0x3C), (0x7A, 0x4A, 0x00)]
    frames = [hand_frame(48, lift) for lift in (0, 2, 4, 2)]
    write_gif(os.path.join(HERE, "Handup.gif"), 48, 48, palette, frames, 15)
    write_lottie(os.path.join(HERE, "PraiseAnimation.json"))
    write_wav(os.path.join(HERE, "Praise.wav"))


if __name__ == "__main__":
    main()
