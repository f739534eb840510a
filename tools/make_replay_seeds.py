#!/usr/bin/env python3
"""Writes small record files (our class record format, see sdk/orvix/replayfile.h) as fuzz seeds."""
import os
import struct
import sys

MAGIC = 0x56585250

def text16(s):
    b = s.encode("utf-8")
    return struct.pack(">H", len(b)) + b

def event(kind, a=0, b=0, c=0, d=0, e=0, payload=b"", uid=0, bits=0, identity=0, nick="", gid=0, gname="", ids=()):
    out = struct.pack(">B5I", kind, a, b, c, d, e)
    out += struct.pack(">I", len(payload)) + payload
    out += struct.pack(">3I", uid, bits, identity) + text16(nick) + struct.pack(">I", gid) + text16(gname)
    out += struct.pack(">I", len(ids)) + b"".join(struct.pack(">I", i) for i in ids)
    return out

def record(ms, ev):
    return struct.pack(">II", ms, len(ev)) + ev

def header(duration, course="c-1", room=4501, start=1600000000):
    return struct.pack(">IHIqI", MAGIC, 1, room, start, duration) + text16(course)

# RoomEventKind values.
ADD, DEL, CTRL, CHAT, ROOMSTATE, USERSTATE, GRAPH, KVOP, OVER = 2, 3, 9, 10, 11, 12, 16, 18, 20

def main(folder):
    os.makedirs(folder, exist_ok=True)
    ink = bytes([11, 2, 1, 0]) + bytes(26)
    seeds = {
        "empty_class.rec": header(0),
        "members.rec": header(3000) + record(0, event(ROOMSTATE, 4501, 0, 1))
        + record(0, event(ADD, uid=7, bits=6, identity=9, nick="Teacher"))
        + record(1500, event(ADD, uid=8, bits=4, identity=6, nick="Student", gid=1, gname="A"))
        + record(2000, event(USERSTATE, 8, 2, 1)) + record(3000, event(DEL, uid=8)),
        "ink_and_keys.rec": header(5000) + record(0, event(ADD, uid=7, identity=9, nick="T"))
        + record(100, event(KVOP, 1, 0x01000001, payload=b'{"type":4}'))
        + record(200, event(GRAPH, 7, 0, 1, payload=ink)) + record(250, event(GRAPH, 7, 0, 0, payload=ink[:14]))
        + record(300, event(CHAT, 7, 0, 0, 0, payload=b"hi")) + record(400, event(CTRL, 7, 0, 0, payload=b"{}"))
        + record(500, event(KVOP, 2, 0x01000001)) + record(5000, event(OVER)),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)

if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "tests", "fuzz", "replayfile_seeds"))
