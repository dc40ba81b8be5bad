#!/usr/bin/env python3
"""Many ftplib sessions at once: each uploads, lists and downloads its own
file in passive and then active mode, checking every byte by checksum; then
all quit together.

Usage: ftp_load.py PORT SESSIONS MEGABYTES
Prints "ok" when every session's checks held.
"""
import ftplib
import hashlib
import random
import sys
import threading

port, sessions, megabytes = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
BLOCK = 1 << 20


class Source:
    """Reads as a file of `megabytes` blocks of the session's own bytes, hashing them."""

    def __init__(self, seed):
        self.block = random.Random(seed).randbytes(BLOCK)
        self.left = megabytes
        self.digest = hashlib.sha256()

    def read(self, size=-1):
        if self.left == 0:
            return b""
        self.left -= 1
        piece = self.block[self.left:] + self.block[:self.left]
        self.digest.update(piece)
        return piece


errors = []
ready = threading.Barrier(sessions)


def session(index):
    try:
        ftp = ftplib.FTP()
        ftp.connect("127.0.0.1", port, timeout=120)
        ftp.login()
        for passive in (True, False):
            ftp.set_pasv(passive)
            name = f"session-{index}-{'p' if passive else 'a'}.bin"
            source = Source(index * 2 + passive)
            ftp.storbinary(f"STOR {name}", source, blocksize=BLOCK)
            assert ftp.size(name) == megabytes * BLOCK
            listing = []
            ftp.retrlines("LIST", listing.append)
            assert any(line.endswith(" " + name) for line in listing)
            received = hashlib.sha256()
            ftp.retrbinary(f"RETR {name}", received.update, blocksize=BLOCK)
            assert received.digest() == source.digest.digest(), f"{name} differs"
        ready.wait(timeout=300)
        ftp.quit()
    except Exception as error:  # reported below, with the session
        errors.append(f"session {index}: {error!r}")
        try:
            ready.abort()
        except Exception:
            pass


threads = [threading.Thread(target=session, args=(i,)) for i in range(sessions)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
if errors:
    print("\n".join(errors))
    sys.exit(1)
print("ok")
