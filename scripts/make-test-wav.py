#!/usr/bin/env python3
"""Writes kevrin/resources/Assets/Sound/Test.wav: the speaker test's short tune (16-bit mono PCM)."""
import math
import os
import struct
import wave

RATE = 22050
# A rising arpeggio, then the chord's top note held.
NOTES = [(523.25, 0.25), (659.25, 0.25), (783.99, 0.25), (1046.50, 0.75)]


def samples():
    for frequency, seconds in NOTES:
        count = int(RATE * seconds)
        for i in range(count):
            # Soft start and end of each note, no clicks.
            envelope = min(1.0, i / (0.01 * RATE), (count - i) / (0.05 * RATE))
            value = 0.45 * envelope * (math.sin(2 * math.pi * frequency * i / RATE)
                                       + 0.3 * math.sin(4 * math.pi * frequency * i / RATE)) / 1.3
            yield int(max(-1.0, min(1.0, value)) * 32767)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = os.path.join(root, "kevrin", "resources", "Assets", "Sound", "Test.wav")
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", s) for s in samples()))


if __name__ == "__main__":
    main()
