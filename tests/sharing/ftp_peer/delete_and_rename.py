#!/usr/bin/env python3
"""Deletes and renames items over one ftplib session.

Usage: delete_and_rename.py PORT STEP...
where each STEP is "delete NAME" or "rename FROM TO" (three or two arguments),
names relative to the root. Prints "ok" when every command succeeded.
"""
import ftplib
import sys

port, steps = int(sys.argv[1]), sys.argv[2:]
ftp = ftplib.FTP()
ftp.connect("127.0.0.1", port, timeout=30)
ftp.login()
while steps:
    if steps[0] == "delete":
        ftp.delete(steps[1])
        steps = steps[2:]
    elif steps[0] == "rename":
        ftp.rename(steps[1], steps[2])
        steps = steps[3:]
    else:
        raise SystemExit(f"unknown step {steps[0]}")
ftp.quit()
print("ok")
