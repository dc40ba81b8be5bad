#!/usr/bin/env python3
"""An FTP session over IPv6 (::1): PASV cannot carry the address and is
refused, EPSV and EPRT carry the transfers.

Usage: ipv6_session.py PORT
Prints "ok" when every check held.
"""
import ftplib
import io
import sys

port = int(sys.argv[1])
ftp = ftplib.FTP()
ftp.connect("::1", port, timeout=30)
ftp.login()
try:
    ftp.sendcmd("PASV")
    raise AssertionError("PASV answered over IPv6")
except ftplib.error_temp as error:
    assert str(error).startswith("425 "), error
ftp.set_pasv(True)  # ftplib uses EPSV over IPv6
ftp.storbinary("STOR six.txt", io.BytesIO(b"over six"))
ftp.set_pasv(False)  # and EPRT |2|::1|port|
received = io.BytesIO()
ftp.retrbinary("RETR six.txt", received.write)
assert received.getvalue() == b"over six", received.getvalue()
try:
    ftp.sendcmd("EPRT |2|::2|5000|")
    raise AssertionError("EPRT to another address answered")
except ftplib.error_perm as error:
    assert str(error).startswith("501 "), error
ftp.quit()
print("ok")
