#!/usr/bin/env python3
"""Draws the mini game's pictures into kevrin/resources/swineman/ (plain PNG, no imaging
library), writes its jump sound there and, when ffmpeg is installed, the background tune
kevrin/resources/Assets/Sound/background.mp3."""
import math
import os
import shutil
import struct
import subprocess
import tempfile
import wave
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "kevrin", "resources", "swineman")


def png(name, w, h, pixel):
    raw = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(w)) for y in range(h))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


CLEAR = (0, 0, 0, 0)
PINK = (246, 160, 180, 255)
DARK_PINK = (214, 110, 140, 255)
INK = (42, 53, 84, 255)
WHITE = (255, 255, 255, 255)


def inside_ellipse(x, y, cx, cy, rx, ry):
    return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def pig(leg_phase, jumping=False, dizzy=False):
    """90 by 72: a round pink body facing right, ear, snout, eye and four legs."""
    legs = []
    for i, base in enumerate((22, 34, 54, 66)):
        swing = 0 if jumping else int(4 * math.sin(leg_phase * math.pi / 2 + i * math.pi / 2))
        legs.append((base + swing, jumping))

    def pixel(x, y):
        if inside_ellipse(x, y, 76, 34, 7, 6):
            return DARK_PINK if inside_ellipse(x, y, 78, 34, 2, 2) else PINK
        if dizzy and (abs((x - 60) - (y - 18)) <= 1 or abs((x - 60) + (y - 18)) <= 1) and 54 <= x <= 66:
            return INK
        if not dizzy and inside_ellipse(x, y, 62, 22, 3, 3):
            return INK
        if inside_ellipse(x, y, 54, 12, 6, 9):
            return DARK_PINK
        if inside_ellipse(x, y, 44, 34, 34, 24):
            return PINK
        for lx, tucked in legs:
            top, bottom = 52, 64 if tucked else 71
            if lx - 3 <= x <= lx + 3 and top <= y <= bottom:
                return DARK_PINK
        if 6 <= x <= 12 and abs(y - 26 - 3 * math.sin(x)) <= 1:
            return DARK_PINK
        return CLEAR

    return pixel


def box(w, h, fill, edge):
    def pixel(x, y):
        if x < 2 or y < 2 or x >= w - 2 or y >= h - 2:
            return edge
        if (x + y) % 12 < 2:
            return edge
        return fill

    return pixel


def cactus(w, h):
    def pixel(x, y):
        trunk = abs(x - w // 2) <= w // 6 and y >= 4
        arm_l = x <= w // 2 and abs(y - h // 2) <= 3 and x >= 4
        arm_up = 4 <= x <= 10 and h // 4 <= y <= h // 2
        return (60, 150, 80, 255) if trunk or arm_l or arm_up else CLEAR

    return pixel


def cloud(w, h):
    def pixel(x, y):
        puffs = [(w * 0.3, h * 0.6, w * 0.25, h * 0.35), (w * 0.55, h * 0.45, w * 0.3, h * 0.45),
                 (w * 0.75, h * 0.65, w * 0.22, h * 0.3)]
        return (214, 226, 240, 255) if any(inside_ellipse(x, y, *p) for p in puffs) else CLEAR

    return pixel


def close_button(x, y):
    if not inside_ellipse(x, y, 19.5, 19.5, 19, 19):
        return CLEAR
    if abs(x - y) <= 2 and 11 <= x <= 28 or abs(x + y - 39) <= 2 and 11 <= x <= 28:
        return WHITE
    return (120, 130, 150, 220)


def remind(x, y):
    # A key cap with a line for "press Space".
    if 2 <= y <= 31 and 2 <= x <= 207:
        if 12 <= y <= 21 and 60 <= x <= 150:
            return WHITE
        return INK
    return CLEAR


def result(x, y):
    # A trophy: cup, stem and base.
    cup = inside_ellipse(x, y, 80, 60, 50, 50) and y >= 20
    stem = abs(x - 80) <= 10 and 100 <= y <= 140
    base = 40 <= x <= 120 and 140 <= y <= 165
    return (250, 196, 60, 255) if cup or stem or base else CLEAR


def jump_wav():
    rate = 22050
    count = int(rate * 0.18)
    with wave.open(os.path.join(OUT, "jump.wav"), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        frames = []
        phase = 0.0
        for i in range(count):
            frequency = 400 + 900 * i / count
            phase += 2 * math.pi * frequency / rate
            frames.append(struct.pack("<h", int(0.4 * (1 - i / count) * math.sin(phase) * 32767)))
        out.writeframes(b"".join(frames))


def background_mp3():
    if not shutil.which("ffmpeg"):
        print("ffmpeg not found: background.mp3 left as it is")
        return
    target = os.path.join(ROOT, "kevrin", "resources", "Assets", "Sound", "background.mp3")
    notes = [392.0, 440.0, 523.25, 440.0, 392.0, 329.63, 349.23, 392.0]
    rate = 22050
    with tempfile.TemporaryDirectory() as tmp:
        tune = os.path.join(tmp, "tune.wav")
        with wave.open(tune, "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(rate)
            for frequency in notes * 2:
                count = int(rate * 0.3)
                out.writeframes(b"".join(
                    struct.pack("<h", int(0.3 * min(1, (count - i) / 400) * math.sin(2 * math.pi * frequency * i / rate)
                                          * 32767)) for i in range(count)))
        subprocess.run(["ffmpeg", "-y", "-loglevel", "error", "-i", tune, "-ac", "1", "-b:a", "32k", target],
                       check=True)


def main():
    os.makedirs(OUT, exist_ok=True)
    for i in range(4):
        png("pig_running_%d.png" % (i + 1), 90, 72, pig(i))
    png("pig_jump.png", 90, 72, pig(0, jumping=True))
    png("pig_giddiness.png", 90, 72, pig(0, dizzy=True))
    png("baffle1.png", 60, 60, box(60, 60, (196, 140, 90, 255), (120, 80, 40, 255)))
    png("baffle2.png", 48, 58, cactus(48, 58))
    png("baffle3.png", 47, 84, cactus(47, 84))
    png("baffle4.png", 83, 58, box(83, 58, (150, 150, 160, 255), (90, 90, 100, 255)))
    png("cloud1.png", 45, 29, cloud(45, 29))
    png("cloud2.png", 117, 53, cloud(117, 53))
    png("cloud3.png", 74, 48, cloud(74, 48))
    png("close_btn.png", 40, 40, close_button)
    png("remind.png", 210, 34, remind)
    png("result.png", 160, 174, result)
    jump_wav()
    background_mp3()


if __name__ == "__main__":
    main()
