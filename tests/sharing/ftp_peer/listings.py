#!/usr/bin/env python3
"""Lists the server's root folder again and again with ftplib, LIST and NLST
in turn, and prints for each the reply code and the number of names listed.

  listings.py PORT TIMES
"""
import ftplib
import sys


def main():
    port, times = int(sys.argv[1]), int(sys.argv[2])
    ftp = ftplib.FTP()
    ftp.connect("127.0.0.1", port, timeout=30)
    ftp.login()
    for attempt in range(times):
        command = "LIST" if attempt % 2 == 0 else "NLST"
        lines = []
        try:
            reply = ftp.retrlines(command, lines.append)
            print(command, reply[:3], len(lines))
        except ftplib.error_temp as error:
            print(command, str(error)[:3], 0)
    ftp.quit()


if __name__ == "__main__":
    main()
