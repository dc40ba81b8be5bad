#!/usr/bin/env python3
"""Writes the seed corpus of the keyed archive fuzz target (fuzz/keyed_archive/corpus)."""
import os
import struct
import sys

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "fuzz", "keyed_archive", "corpus")
os.makedirs(out, exist_ok=True)

HEADER = b"FVKA" + struct.pack(">H", 1)


def text(s):
    b = s.encode("utf-8")
    return struct.pack(">I", len(b)) + b


def map_(items):
    body = struct.pack(">BI", 12, len(items))
    for key, value in items:
        body += text(key) + value
    return body


seeds = {
    "empty": HEADER + map_([]),
    "url": HEADER + map_([("url", bytes([9]) + text("file:///home/user/Cloud"))]),
    "engine": HEADER + map_([
        ("name", bytes([6]) + text("Default")),
        ("launchUrl", bytes([6]) + text("https://example.invalid/")),
        ("flag", bytes([1, 1])),
        ("count", struct.pack(">Bi", 2, 42)),
        ("ratio", struct.pack(">Bd", 5, 0.5)),
    ]),
    "nested": HEADER + map_([
        ("list", struct.pack(">BI", 11, 2) + bytes([0]) + map_([("k", bytes([7]) + struct.pack(">I", 2) + b"\x00\xff")])),
        ("when", struct.pack(">BBqi", 8, 2, 1234567890123, 3600)),
        ("strings", struct.pack(">BI", 10, 2) + text("a") + text("")),
    ]),
    "bad-length": HEADER + struct.pack(">BI", 12, 0xFFFFFFFF),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
