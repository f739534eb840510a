# Writes the picker's empty-list picture (first folder) and the demo extension source's two tab
# icons (second folder): python3 make_icons.py kevrin/resources/skin/Image/Common localservice/courseware
import zlib, struct, sys
def png(path, w, h, pixel):
    raw = b''.join(b'\x00' + b''.join(bytes(pixel(x, y)) for x in range(w)) for y in range(h))
    def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    open(path, 'wb').write(data)
# The picker's empty-list picture: a grey box with a lighter inner square.
def nores(x, y):
    inner = 60 <= x < 180 and 40 <= y < 140
    edge = 50 <= x < 190 and 30 <= y < 150
    return (225, 228, 232, 255) if inner else ((190, 196, 204, 255) if edge else (0, 0, 0, 0))
png(sys.argv[1] + '/no_resources.png', 240, 180, nores)
def circle(color):
    def f(x, y):
        d = (x - 15.5) ** 2 + (y - 15.5) ** 2
        return color + (255,) if d < 14 ** 2 else (0, 0, 0, 0)
    return f
png(sys.argv[2] + '/source_normal.png', 32, 32, circle((150, 160, 170)))
png(sys.argv[2] + '/source_checked.png', 32, 32, circle((40, 150, 240)))
