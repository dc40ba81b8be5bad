#!/usr/bin/env python3
"""Times the shared folder against smbd on a plain hand-written configuration
of the same share, on 127.0.0.1 in one run, with smbclient as the client of
both, and prints the ratios (ours / plain smbd; higher is better for speeds,
lower for times).

  start     from starting smbd to its port accepting connections (s); ours
            as the tool measures it, without the tool's own start-up
  get       a 1 GiB download (MiB/s)
  put       a 1 GiB upload (MiB/s)

Usage: compare.py --tool build/bench/tools/serve-smb [--work DIR] [--runs N]
Needs smbd and smbclient (scripts/install-deps.sh installs them).
"""
import argparse
import getpass
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from peer_support import GIB, free_port, make_file, stop_ours, wait_listening  # noqa: E402



def start_ours(tool, root, port):
    process = subprocess.Popen([tool, "--root", root, "--address", "127.0.0.1", "--port", str(port), "--stdin",
                                "--no-announce"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    line = process.stdout.readline().decode()
    if not line.startswith("listening on"):
        raise RuntimeError("our server did not start")
    started = process.stdout.readline().decode().split()  # "started in <n> ms"
    return process, int(started[2]) / 1000


def start_plain(work, root, port):
    """smbd on a configuration written by hand, as a user would for this share."""
    base = os.path.join(work, "plain")
    for name in ("private", "lock", "state", "cache", "pid", "ncalrpc", "log"):
        os.makedirs(os.path.join(base, name), exist_ok=True)
    conf = os.path.join(base, "smb.conf")
    with open(conf, "w") as f:
        f.write(f"""[global]
    disable netbios = yes
    smb ports = {port}
    interfaces = 127.0.0.1
    bind interfaces only = yes
    map to guest = Bad User
    guest account = {getpass.getuser()}
    load printers = no
    private dir = {base}/private
    lock directory = {base}/lock
    state directory = {base}/state
    cache directory = {base}/cache
    pid directory = {base}/pid
    ncalrpc dir = {base}/ncalrpc
[Documents]
    path = {root}
    guest ok = yes
    read only = no
""")
    began = time.perf_counter()
    process = subprocess.Popen(["smbd", "--foreground", "--no-process-group", "-s", conf, "-l",
                                os.path.join(base, "log")], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    wait_listening(port, timeout=20)
    return process, time.perf_counter() - began


def stop_plain(process):
    process.terminate()
    process.wait(timeout=30)


def smbclient(port, command):
    began = time.perf_counter()
    subprocess.run(["smbclient", "-N", "-p", str(port), "//127.0.0.1/Documents", "-c", command], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - began


def measure(port, root, source, target):
    if os.path.exists(target):
        os.remove(target)
    get = smbclient(port, f'get big.bin "{target}"')
    put = smbclient(port, f'put "{source}" upload.bin')
    os.remove(os.path.join(root, "upload.bin"))
    return GIB / get / 2 ** 20, GIB / put / 2 ** 20


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--work")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    work = tempfile.mkdtemp(dir=args.work)
    try:
        root = os.path.join(work, "root")
        os.makedirs(root)
        source = os.path.join(work, "source.bin")
        make_file(source, GIB)
        shutil.copyfile(source, os.path.join(root, "big.bin"))
        target = os.path.join(work, "fetched.bin")
        results = {"ours": [], "plain": []}
        for _ in range(args.runs):
            for kind in ("ours", "plain"):
                port = free_port()
                if kind == "ours":
                    process, start = start_ours(args.tool, root, port)
                else:
                    process, start = start_plain(work, root, port)
                try:
                    get, put = measure(port, root, source, target)
                finally:
                    (stop_ours if kind == "ours" else stop_plain)(process)
                results[kind].append((start, get, put))
        def median(kind, index):
            values = sorted(r[index] for r in results[kind])
            return values[len(values) // 2]
        print(f"{'':8}{'ours':>12}{'plain smbd':>14}{'ratio':>10}")
        for index, name, unit in ((0, "start", "s"), (1, "get", "MiB/s"), (2, "put", "MiB/s")):
            ours, plain = median("ours", index), median("plain", index)
            print(f"{name:8}{ours:>10.3f} {unit:<5}{plain:>8.3f} {unit:<5}{ours / plain:>8.2f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
