# Writes the demo board data file of the cloud drive's ".bs" entry: a QDataStream (Qt 5.12,
# big-endian) with the data version 1 and the MD5 of "1", then strokes of ink segments in
# logical canvas units (19200 x 10800): a house with a sun. python3 make_board.py board.bs
import hashlib, math, struct, sys

out = struct.pack('>i', 1) + struct.pack('>I', 16) + hashlib.md5(b'1').digest()

def stroke(points, color, width=3):
    global out
    out += struct.pack('>ii', 0, len(points) - 1)
    for (x1, y1), (x2, y2) in zip(points, points[1:]):
        # type 11 (segment), version 2, board 0, flag 4 (mouse), page 0, colour, unit 0,
        # the two points, width, reserved
        out += struct.pack('>BBhBhBiiiiiBB', 11, 2, 0, 4, 0, color, 0, x1, y1, x2, y2, width, 0)

def line(a, b, steps=12):
    return [(a[0] + (b[0] - a[0]) * i // steps, a[1] + (b[1] - a[1]) * i // steps) for i in range(steps + 1)]

walls = line((4000, 9000), (4000, 5000)) + line((4000, 5000), (9000, 5000))[1:] \
    + line((9000, 5000), (9000, 9000))[1:] + line((9000, 9000), (4000, 9000))[1:]
stroke(walls, 1)
stroke(line((3400, 5200), (6500, 2600)) + line((6500, 2600), (9600, 5200))[1:], 2)
stroke(line((5800, 9000), (5800, 6800)) + line((5800, 6800), (7200, 6800))[1:] + line((7200, 6800), (7200, 9000))[1:], 3)
sun = [(int(14500 + 1300 * math.cos(a * math.pi / 18)), int(3000 + 1300 * math.sin(a * math.pi / 18))) for a in range(37)]
stroke(sun, 4)
open(sys.argv[1], 'wb').write(out)
