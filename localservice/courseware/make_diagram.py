# Writes the demo drive's picture body (diagram.png), the picture every demo picture of the
# drive shows: python3 make_diagram.py localservice/courseware
import zlib, struct, sys
def png(path, w, h, pixel):
    raw = b''.join(b'\x00' + b''.join(bytes(pixel(x, y)) for x in range(w)) for y in range(h))
    def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    open(path, 'wb').write(data)
# A white sheet with a framed orange square and a green disc beside it.
def diagram(x, y):
    if 40 <= x < 200 and 60 <= y < 220:
        border = x < 46 or x >= 194 or y < 66 or y >= 214
        return (60, 60, 60) if border else (240, 140, 30)
    if (x - 310) ** 2 + (y - 140) ** 2 < 70 ** 2:
        return (40, 170, 90)
    return (255, 255, 255)
png(sys.argv[1] + '/diagram.png', 400, 280, diagram)
