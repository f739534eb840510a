#!/usr/bin/env python3
"""Writes sound/score_card.mp3, the card flip sound: the first quarter second of our demo
tone (localservice/courseware/demo.mp3, made by make_media.sh), cut at MPEG frame bounds.
Python standard library only."""

import os

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "..", "..", "localservice", "courseware", "demo.mp3")
TARGET = os.path.join(HERE, "sound", "score_card.mp3")
SECONDS = 0.25

BITRATES = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]  # MPEG-1 layer III
RATES = [44100, 48000, 32000]


def frames(data):
    at = 0
    if data[:3] == b"ID3":
        size = (data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9]
        at = 10 + size
    while at + 4 <= len(data):
        h = data[at:at + 4]
        if h[0] != 0xFF or (h[1] & 0xFE) != 0xFA:  # MPEG-1, layer III
            raise SystemExit("unexpected frame header at %d" % at)
        bitrate = BITRATES[h[2] >> 4] * 1000
        rate = RATES[(h[2] >> 2) & 3]
        length = 144 * bitrate // rate + ((h[2] >> 1) & 1)
        yield data[at:at + length], rate
        at += length


def main():
    with open(SOURCE, "rb") as f:
        data = f.read()
    out = b""
    seconds = 0.0
    for frame, rate in frames(data):
        if seconds >= SECONDS:
            break
        out += frame
        seconds += 1152 / rate
    os.makedirs(os.path.dirname(TARGET), exist_ok=True)
    with open(TARGET, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
