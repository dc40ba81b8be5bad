#!/usr/bin/env python3
"""Times the listing of a one-file folder while 4 other clients list a
folder of 300,000 entries again and again, on our server and on vsftpd in
one run, and prints the small listing's latency (ms, from LIST sent to its
226 read) against the goal of 50 ms: a session's listing waits only for its
own earlier work, not for the other sessions' large listings.

Usage: listing_latency.py --tool build-bench/bench/tools/serve-ftp [--work DIR] [--runs N]
       [--entries N] [--samples N]
Exits 1 when the goal is missed. Needs vsftpd (see compare.py).
"""
import argparse
import ftplib
import multiprocessing
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from compare import VSFTPD_SETUP, start_ours, start_vsftpd  # noqa: E402
from peer_support import Report, free_port, stop_ours  # noqa: E402

LOADERS = 4
GOAL_MS = 50
# A file takes at most 65,000 names on ext4; the listing's work is per entry.
NAMES_PER_FILE = 50000


def session(port):
    ftp = ftplib.FTP()
    ftp.connect("127.0.0.1", port, timeout=300)
    ftp.login()
    return ftp


def list_once(ftp, path):
    connection = ftp.transfercmd("LIST " + path)
    while connection.recv(1 << 20):
        pass
    connection.close()
    ftp.voidresp()


def keep_listing(port, path, stop):
    ftp = session(port)
    while not stop.is_set():
        list_once(ftp, path)
    ftp.quit()


def small_listing_ms(port, samples):
    """Latencies of the small folder's listing while the loaders list."""
    stop = multiprocessing.Event()
    loaders = [multiprocessing.Process(target=keep_listing, args=(port, "many", stop)) for _ in range(LOADERS)]
    for loader in loaders:
        loader.start()
    ftp = session(port)
    time.sleep(1.0)  # every loader is in the middle of a listing
    latencies = []
    for _ in range(samples):
        start = time.perf_counter()
        list_once(ftp, "small")
        latencies.append((time.perf_counter() - start) * 1000)
        time.sleep(0.05)
    ftp.quit()
    stop.set()
    for loader in loaders:
        loader.join()
    return latencies


def make_folders(root, entries):
    many = os.path.join(root, "many")
    small = os.path.join(root, "small")
    os.makedirs(many)
    os.makedirs(small)
    with open(os.path.join(small, "one.txt"), "wb") as f:
        f.write(b"x")
    for i in range(entries):
        name = os.path.join(many, f"entry {i:06d}.txt")
        if i % NAMES_PER_FILE == 0:
            with open(name, "wb") as f:
                f.write(b"x")
            first = name
        else:
            os.link(first, name)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--work", default=None)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--entries", type=int, default=300000)
    parser.add_argument("--samples", type=int, default=20)
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="ftp-listing-bench-", dir=options.work)
    try:
        os.chmod(work, 0o755)
        root = os.path.join(work, "root")
        os.makedirs(root)
        os.chmod(root, 0o755)
        make_folders(root, options.entries)
        ours_port, vsftpd_port = free_port(), free_port()
        ours = start_ours(options.tool, root, ours_port)
        vsftpd = start_vsftpd(work, root, vsftpd_port)
        figures = {"ours": [], "vsftpd": []}
        try:
            for _ in range(options.runs):
                for kind, port in (("ours", ours_port), ("vsftpd", vsftpd_port)):
                    latencies = sorted(small_listing_ms(port, options.samples))
                    figures[kind].append(latencies[len(latencies) // 2])
        finally:
            stop_ours(ours)
            vsftpd.terminate()
            vsftpd.wait()
        report = Report("vsftpd", VSFTPD_SETUP + [
            f"{LOADERS} clients list a folder of {options.entries:,} entries again and again; the median of "
            f"{options.samples} listings of a one-file folder per run (ms)"])
        report.add("small listing during large ones (ms)", figures["ours"], figures["vsftpd"])
        report.add("small listing during large ones, ours (ms)", figures["ours"], [], goal=GOAL_MS)
        return report.finish()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
