#!/usr/bin/env python3
"""Writes the seed corpora of the download fuzz targets: fuzz/content_range,
fuzz/download_resume_data (resume data in the keyed archive form) and
fuzz/gdata_upload_range."""
import os
import struct

FUZZ = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz")
HEADER = b"FVKA" + struct.pack(">H", 1)


def text(s):
    b = s.encode("utf-8")
    return struct.pack(">I", len(b)) + b


def string(s):
    return bytes([6]) + text(s)


def data(b):
    return bytes([7]) + struct.pack(">I", len(b)) + b


def int64(n):
    return bytes([3]) + struct.pack(">q", n)


def boolean(v):
    return bytes([1, 1 if v else 0])


def archive(items):
    body = struct.pack(">BI", 12, len(items))
    for key, value in items:
        body += text(key) + value
    return HEADER + body


def resume(url, part, offset, etag=b"", modified=b"", complete=False):
    return archive([("$class", string("DownloadResumeData")), ("url", string(url)), ("partialFile", string(part)),
                    ("offset", int64(offset)), ("etag", data(etag)), ("lastModified", data(modified)),
                    ("complete", boolean(complete))])


def write(target, seeds):
    folder = os.path.join(FUZZ, target, "corpus")
    os.makedirs(folder, exist_ok=True)
    for name, content in seeds.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(content)


write("content_range", {
    "partial": b"bytes 1000-1999/2000",
    "unknown-total": b"bytes 0-99/*",
    "unsatisfied": b"bytes */2000",
    "largest": b"bytes 0-9223372036854775806/9223372036854775807",
    "past-64-bits": b"bytes 0-1/99999999999999999999",
    "backwards": b"bytes 9-3/10",
    "signed": b"bytes -5-+9/10",
})
write("download_resume_data", {
    "partial": resume("http://127.0.0.1/big.bin", "0b6c.part", 70 * 1024, b'"v1"'),
    "complete": resume("https://example.invalid/a.pdf", "done.part", 12, b"", b"Wed, 01 May 2024 12:00:00 GMT", True),
    "outside": resume("http://127.0.0.1/x", "../../etc/passwd", 0, b'"v1"'),
    "negative": resume("http://127.0.0.1/x", "n.part", -1, b'"v1"'),
    "other-class": archive([("$class", string("DownloadItem"))]),
})
write("gdata_upload_range", {
    "held": b"bytes=0-524287",
    "one": b"bytes=0-0",
    "largest": b"bytes=0-9223372036854775806",
    "overflow": b"bytes=0-9223372036854775807",
    "not-from-zero": b"bytes=5-9",
    "empty": b"",
})
