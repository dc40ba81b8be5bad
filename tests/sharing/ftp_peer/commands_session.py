#!/usr/bin/env python3
"""ftplib sessions that check what commands mean to a client; prints one
line per step, which the test compares.

  commands_session.py PORT names
      files whose names begin or end with a space, fetched and stored by
      those names
  commands_session.py PORT keepalive
      NOOP, STAT and QUIT sent while an upload's data flows: the upload goes
      on; NOOP's and QUIT's replies come after its 226
  commands_session.py PORT full SIZE
      an upload of SIZE bytes onto a disk that cannot take them: the reply
      that follows the broken data connection
  commands_session.py PORT foreign ROOT
      a second session lists while an upload is under way and tries to append
      to the upload's temporary (found in ROOT on disk)
"""
import ftplib
import io
import os
import sys


def session(port):
    ftp = ftplib.FTP()
    ftp.connect("127.0.0.1", port, timeout=30)
    ftp.login()
    ftp.voidcmd("TYPE I")
    return ftp


def fetch(ftp, name):
    received = io.BytesIO()
    ftp.retrbinary("RETR " + name, received.write)
    return received.getvalue().decode()


def names(port):
    ftp = session(port)
    for name, content in ((" lead.txt", b"lead"), ("trail.txt ", b"trail"), ("x", b"plain"), ("x ", b"spaced")):
        ftp.storbinary("STOR " + name, io.BytesIO(content))
    for name in (" lead.txt", "trail.txt ", "x", "x "):
        print(repr(name), fetch(ftp, name))
    print(sorted(ftp.nlst()))
    ftp.quit()


def reply_code(ftp):
    return ftp.getmultiline()[:3]


def keepalive(port):
    ftp = session(port)
    data = ftp.transfercmd("STOR kept.bin")
    data.sendall(b"a" * 100000)
    ftp.putcmd("NOOP")
    ftp.putcmd("STAT")
    print("STAT", ftp.getmultiline()[:4])
    data.sendall(b"b" * 100000)
    data.close()
    print("STOR", reply_code(ftp))
    print("NOOP", reply_code(ftp))

    data = ftp.transfercmd("STOR quit.bin")
    data.sendall(b"c" * 100000)
    ftp.putcmd("QUIT")
    data.sendall(b"d" * 100000)
    data.close()
    print("STOR", reply_code(ftp))
    print("QUIT", reply_code(ftp))


def foreign(port, root):
    uploader = session(port)
    data = uploader.transfercmd("STOR shared.bin")
    data.sendall(b"u" * (2 * 1024 * 1024))
    other = session(port)
    temporaries = []
    while not temporaries:
        temporaries = [name for name in os.listdir(root) if name.startswith(".")]
    listed = other.nlst("-a") + other.nlst()
    lines = []
    other.retrlines("LIST -a", lines.append)
    print("listed", any(t in listed or any(t in line for line in lines) for t in temporaries))
    for command in ("APPE", "STOR", "RETR", "SIZE", "DELE"):
        try:
            if command in ("APPE", "STOR"):
                other.storbinary(command + " " + temporaries[0], io.BytesIO(b"x" * (3 * 1024 * 1024)))
            elif command == "RETR":
                fetch(other, temporaries[0])
            else:
                other.sendcmd(command + " " + temporaries[0])
            print(command, "accepted")
        except ftplib.error_perm as error:
            print(command, str(error)[:3])
    data.sendall(b"u" * 100)
    data.close()
    print("STOR", reply_code(uploader))


def full(port, size):
    ftp = session(port)
    try:
        ftp.storbinary("STOR doc.bin", io.BytesIO(os.urandom(size)))
        print("stored")
    except ftplib.Error as error:
        print(str(error)[:3])  # the reply came before the data broke
    except OSError:
        try:
            ftp.getresp()
        except ftplib.Error as error:
            print(str(error)[:3])


def main():
    port, scenario = int(sys.argv[1]), sys.argv[2]
    if scenario == "names":
        names(port)
    elif scenario == "keepalive":
        keepalive(port)
    elif scenario == "full":
        full(port, int(sys.argv[3]))
    else:
        foreign(port, sys.argv[3])


if __name__ == "__main__":
    main()
