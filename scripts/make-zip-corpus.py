#!/usr/bin/env python3
"""Writes the seed archives of the zip extractor's fuzz target."""
import io
import os
import stat
import sys
import zipfile

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "fuzz", "zip_extractor", "corpus")
os.makedirs(out, exist_ok=True)


def archive(name, entries, compression=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", compression) as z:
        for entry, data in entries:
            z.writestr(entry, data)
    with open(os.path.join(out, name), "wb") as f:
        f.write(buffer.getvalue())
    return buffer.getvalue()


plain = archive("plain.zip", [("Trips/a.txt", "hello " * 40), ("b.txt", "")])
archive("stored.zip", [("x/y/z.bin", bytes(range(256)))], zipfile.ZIP_STORED)
archive("empty.zip", [])
link = zipfile.ZipInfo("link")
link.external_attr = (stat.S_IFLNK | 0o777) << 16
archive("hostile.zip", [("../up.txt", "x"), ("/abs.txt", "x"), ("a\\b\\c.txt", "x"),
                        ("dir/", ""), (link, ".."), ("link/through.txt", "x")])
with open(os.path.join(out, "truncated.zip"), "wb") as f:
    f.write(plain[: len(plain) // 2])
