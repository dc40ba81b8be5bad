#!/usr/bin/env python3
"""One ftplib session against the server: transfers byte-compared, folders,
renames, deletes, name lists and UTF-8 names, in passive or active mode.

Usage: ftp_session.py PORT passive|active FOLDER
Leaves FOLDER/keep.txt ("keep") and "FOLDER/Ordner é/Grüße 2.txt" ("hallo").
Prints "ok" when every check held.
"""
import ftplib
import io
import os
import sys

port, mode, folder = int(sys.argv[1]), sys.argv[2], sys.argv[3]
ftp = ftplib.FTP()
ftp.connect("127.0.0.1", port, timeout=30)
ftp.login()
ftp.set_pasv(mode == "passive")
ftp.mkd(folder)
ftp.cwd(folder)

data = os.urandom(3 * 1024 * 1024 + 17)
ftp.storbinary("STOR upload.bin", io.BytesIO(data), blocksize=1 << 20)
received = io.BytesIO()
ftp.retrbinary("RETR upload.bin", received.write, blocksize=1 << 20)
assert received.getvalue() == data, "download differs from upload"
assert ftp.size("upload.bin") == len(data)
ftp.storbinary("STOR empty.bin", io.BytesIO(b""))
received = io.BytesIO()
ftp.retrbinary("RETR empty.bin", received.write)
assert received.getvalue() == b""

ftp.mkd("Ordner é")
ftp.cwd("Ordner é")
ftp.storbinary("STOR Grüße.txt", io.BytesIO(b"hallo"))
assert ftp.nlst() == ["Grüße.txt"], ftp.nlst()
ftp.rename("Grüße.txt", "Grüße 2.txt")
lines = []
ftp.retrlines("LIST", lines.append)
assert any(line.endswith(" Grüße 2.txt") for line in lines), lines
assert ftp.pwd() == f"/{folder}/Ordner é"
ftp.cwd("..")

ftp.rename("upload.bin", "moved.bin")
ftp.delete("moved.bin")
ftp.delete("empty.bin")
try:
    ftp.delete("moved.bin")
    raise AssertionError("deleting a missing file succeeded")
except ftplib.error_perm:
    pass
ftp.storbinary("STOR keep.txt", io.BytesIO(b"keep"))
assert sorted(ftp.nlst()) == ["Ordner é", "keep.txt"], ftp.nlst()
ftp.quit()
print("ok")
