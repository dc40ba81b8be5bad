#!/usr/bin/env python3
"""Starts an upload over a file with ftplib, sends part of it, says "sent" and
waits to be killed: the system then closes both of its connections.

  killed_upload.py PORT NAME
"""
import ftplib
import sys
import time


def main():
    port, name = int(sys.argv[1]), sys.argv[2]
    ftp = ftplib.FTP()
    ftp.connect("127.0.0.1", port, timeout=30)
    ftp.login()
    ftp.voidcmd("TYPE I")
    data = ftp.transfercmd("STOR " + name)
    data.sendall(b"partial " * 32768)
    print("sent", flush=True)
    time.sleep(60)


if __name__ == "__main__":
    main()
