#!/usr/bin/env python3
"""Uploads over a file with ftplib from a source that fails after 1 MiB, then
aborts as ftplib's users do; prints the three reply codes that follow (the
upload's, ABOR's, and a NOOP's).

  aborted_upload.py PORT NAME
"""
import ftplib
import sys


class FailingSource:
    def __init__(self):
        self.left = 1 << 20

    def read(self, size=-1):
        if self.left == 0:
            raise OSError("the source failed")
        piece = b"n" * min(size if size > 0 else 8192, self.left)
        self.left -= len(piece)
        return piece


def main():
    port, name = int(sys.argv[1]), sys.argv[2]
    ftp = ftplib.FTP()
    ftp.connect("127.0.0.1", port, timeout=30)
    ftp.login()
    try:
        ftp.storbinary("STOR " + name, FailingSource())
        print("stored")
    except OSError:
        print(ftp.abort()[:3])
        print(ftp.getresp()[:3])
    print(ftp.voidcmd("NOOP")[:3])
    ftp.quit()


if __name__ == "__main__":
    main()
