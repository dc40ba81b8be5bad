#!/usr/bin/env python3
"""Times the FTP server against vsftpd on 127.0.0.1, in one run, with curl as
the client of both, and prints the ratios (ours / vsftpd; higher is better
for speeds, lower for times).

  retr      a 1 GiB download (MiB/s)
  stor      a 1 GiB upload (MiB/s)
  overwrite a 1 GiB upload over an existing 1 GiB file (MiB/s)
  list      LIST of a folder of 10,000 entries (s per listing, one session each)
  lists     20 LISTs of that folder in one session (s per listing)
  memory    resident memory growth of our server during a 2 GiB download
  timer     worst lateness of a 10 ms timer on our serving thread during a
            1 GiB download, a 1 GiB upload and a LIST of 100,000 entries

Usage: compare.py --tool build-bench/bench/tools/serve-ftp [--work DIR] [--runs N]
Needs curl and vsftpd (scripts/install-deps.sh installs them; vsftpd runs in
the foreground with a private configuration, as root, its service left down).
"""
import argparse
import ftplib
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from peer_support import (GIB, curl_speed, free_port, make_file, rss_growth_mib, stop_ours,  # noqa: E402
                          wait_listening)


def start_ours(tool, root, port, measure_timer=False):
    args = [tool, "--root", root, "--address", "127.0.0.1", "--port", str(port), "--stdin"]
    if measure_timer:
        args.append("--measure-timer")
    process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    process.stdout.readline()  # "listening on <port>"
    return process


def start_vsftpd(work, root, port):
    empty = os.path.join(work, "vsftpd-empty")
    os.makedirs(empty, exist_ok=True)
    conf = os.path.join(work, "vsftpd.conf")
    with open(conf, "w") as f:
        f.write(f"""listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port={port}
background=NO
anonymous_enable=YES
no_anon_password=YES
anon_root={root}
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_other_write_enable=YES
anon_umask=022
write_enable=YES
local_enable=NO
pasv_enable=YES
xferlog_enable=NO
seccomp_sandbox=NO
secure_chroot_dir={empty}
""")
    os.chmod(conf, 0o600)
    process = subprocess.Popen(["vsftpd", conf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_listening(port)
    return process


def listing_seconds(url, repeats=20):
    start = time.perf_counter()
    for _ in range(repeats):
        subprocess.run(["curl", "-sS", "-o", "/dev/null", url], check=True)
    return (time.perf_counter() - start) / repeats


def session_listing_seconds(port, path, repeats=20):
    """One session, `repeats` listings, each read whole off its data connection."""
    ftp = ftplib.FTP()
    ftp.connect("127.0.0.1", port, timeout=120)
    ftp.login()
    start = time.perf_counter()
    for _ in range(repeats):
        connection = ftp.transfercmd("LIST " + path)
        while connection.recv(1 << 20):
            pass
        connection.close()
        ftp.voidresp()
    elapsed = (time.perf_counter() - start) / repeats
    ftp.quit()
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--work", default=None)
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="ftp-bench-", dir=options.work)
    os.chmod(work, 0o755)
    root = os.path.join(work, "root")
    many = os.path.join(root, "many")
    upload = os.path.join(root, "up")
    os.makedirs(many)
    os.makedirs(upload)
    os.chmod(root, 0o755)
    os.chmod(upload, 0o777)  # vsftpd's anonymous user writes here
    for i in range(10000):
        with open(os.path.join(many, f"entry {i:05d}.txt"), "wb") as f:
            f.write(b"x" * (i % 5000))
    big = os.path.join(root, "big.bin")
    make_file(big, GIB)
    huge = os.path.join(root, "huge.bin")
    make_file(huge, 2 * GIB)
    # 100,000 names for two files (a file takes at most 65,000 names on
    # ext4): the listing's work is per entry.
    most = os.path.join(root, "most")
    os.makedirs(most)
    for i in range(100000):
        name = os.path.join(most, f"entry {i:06d}.txt")
        if i < 2:
            with open(name, "wb") as f:
                f.write(b"x")
        else:
            os.link(os.path.join(most, f"entry {i % 2:06d}.txt"), name)

    ours_port, vsftpd_port = free_port(), free_port()
    ours = start_ours(options.tool, root, ours_port)
    vsftpd = start_vsftpd(work, root, vsftpd_port)
    results = []
    try:
        def url(port, path):
            return f"ftp://127.0.0.1:{port}/{path}"

        retr = [max(curl_speed([url(port, "big.bin")]) for _ in range(options.runs))
                for port in (ours_port, vsftpd_port)]
        results.append(("1 GiB RETR (MiB/s)", retr[0], retr[1], retr[0] / retr[1], ">= 1.0"))

        def store(port):
            speed = curl_speed(["-T", big, url(port, "up/big.bin")])
            os.remove(os.path.join(upload, "big.bin"))
            return speed

        stor = [max(store(port) for _ in range(options.runs)) for port in (ours_port, vsftpd_port)]
        results.append(("1 GiB STOR (MiB/s)", stor[0], stor[1], stor[0] / stor[1], ">= 1.0"))

        # Each server overwrites a file it made itself (vsftpd's anonymous
        # user may not replace ours).
        def overwrite(port, name):
            target = url(port, "up/" + name)
            if not os.path.exists(os.path.join(upload, name)):
                curl_speed(["-T", big, target])
            return curl_speed(["-T", big, target])

        over = [max(overwrite(port, name) for _ in range(options.runs))
                for port, name in ((ours_port, "over-ours.bin"), (vsftpd_port, "over-vsftpd.bin"))]
        results.append(("1 GiB STOR overwrite (MiB/s)", over[0], over[1], over[0] / over[1], ">= 0.9"))

        listing = [min(listing_seconds(url(port, "many/")) for _ in range(options.runs))
                   for port in (ours_port, vsftpd_port)]
        results.append(("LIST of 10,000 entries (ms)", listing[0] * 1000, listing[1] * 1000,
                        listing[0] / listing[1], "<= 1.0"))
        lists = [min(session_listing_seconds(port, "many") for _ in range(options.runs))
                 for port in (ours_port, vsftpd_port)]
        results.append(("20 LISTs in a session (ms each)", lists[0] * 1000, lists[1] * 1000,
                        lists[0] / lists[1], "<= 1.0"))
    finally:
        stop_ours(ours)
        vsftpd.terminate()
        vsftpd.wait()

    # Memory during a 2 GiB download, sampled every 50 ms.
    ours = start_ours(options.tool, root, ours_port)
    growth_mib = rss_growth_mib(ours.pid, lambda: curl_speed([f"ftp://127.0.0.1:{ours_port}/huge.bin"]))
    stop_ours(ours)

    # Timer lateness during a 1 GiB download and a 1 GiB upload.
    ours = start_ours(options.tool, root, ours_port, measure_timer=True)
    curl_speed([f"ftp://127.0.0.1:{ours_port}/big.bin"])
    curl_speed(["-T", big, f"ftp://127.0.0.1:{ours_port}/up/timer.bin"])
    listing_seconds(f"ftp://127.0.0.1:{ours_port}/most/", repeats=1)
    timer_line = stop_ours(ours).strip().splitlines()[-1]
    late_ms = float(timer_line.split()[3])

    print(f"{'measure':32} {'ours':>10} {'vsftpd':>10} {'ratio':>7} {'goal':>7}")
    for name, ours_value, peer_value, ratio, goal in results:
        print(f"{name:32} {ours_value:10.1f} {peer_value:10.1f} {ratio:7.2f} {goal:>7}")
    print(f"{'memory growth, 2 GiB RETR (MiB)':32} {growth_mib:10.1f} {'':>10} {'':>7} {'< 20':>7}")
    print(f"{'10 ms timer, worst late (ms)':32} {late_ms:10.1f} {'':>10} {'':>7} {'<= 20':>7}")
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
