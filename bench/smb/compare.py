#!/usr/bin/env python3
"""Times the shared folder against smbd on a plain hand-written configuration
of the same share, on 127.0.0.1 in one run, with smbclient as the client of
both, and prints the ratios (ours / plain smbd; higher is better for speeds,
lower for times).

  start     from starting smbd to its port accepting connections (s); ours
            as the tool measures it, without the tool's own start-up
  get       a 1 GiB download (MiB/s, and processor seconds per GiB)
  put       a 1 GiB upload (MiB/s, and processor seconds per GiB)
            (--size-mib makes the file smaller, to check the script quickly)

Ours and plain smbd take turns; figures are medians of the runs with their
range. Processor time is counted for every process of each server (smbd
forks one per client) in a cgroup of their own (as root; as a user, from
process times, which miss children still running). Guests act as the
running user, or as "nobody" when run as root, for both servers; the share
is made readable and writable for that account (as root, --work must be a
folder "nobody" may enter). Exits 1 when a goal is missed.

Usage: compare.py --tool build/bench/tools/serve-smb [--work DIR] [--runs N] [--size-mib N]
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
from peer_support import (GIB, CpuGroup, Report, closed_to_others, cpu_accounting, cpu_list, free_port,  # noqa: E402
                          load_average, make_file, package_version, stop_ours, wait_listening)


def guest_account():
    """The account guests act as: ours never lets them be root."""
    return "nobody" if os.geteuid() == 0 else getpass.getuser()



def start_ours(tool, root, port, group):
    process = subprocess.Popen([tool, "--root", root, "--address", "127.0.0.1", "--port", str(port), "--stdin",
                                "--no-announce"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, preexec_fn=group.enter)
    group.watch(process.pid)
    line = process.stdout.readline().decode()
    if not line.startswith("listening on"):
        raise RuntimeError("our server did not start")
    started = process.stdout.readline().decode().split()  # "started in <n> ms"
    return process, int(started[2]) / 1000


def start_plain(work, root, port, group):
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
    guest account = {guest_account()}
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
                               preexec_fn=lambda: (os.setsid(), group.enter()))
    group.watch(process.pid)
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


def measure(port, root, source, target, group, size):
    if os.path.exists(target):
        os.remove(target)
    times = []
    get_cpu = group.per_gib(lambda: times.append(smbclient(port, f'get big.bin "{target}"')), size)
    put_cpu = group.per_gib(lambda: times.append(smbclient(port, f'put "{source}" upload.bin')), size)
    os.remove(os.path.join(root, "upload.bin"))
    return size / times[0] / 2 ** 20, get_cpu, size / times[1] / 2 ** 20, put_cpu


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--work")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--size-mib", type=int, default=1024, help="size of the file moved (default 1 GiB)")
    args = parser.parse_args()
    size = args.size_mib * 2 ** 20
    work = tempfile.mkdtemp(dir=args.work)
    status = 1
    try:
        # The guest account reaches the share through the work folder.
        os.chmod(work, 0o755)
        closed = closed_to_others(os.path.dirname(work))
        if os.geteuid() == 0 and closed:
            print(f"guests act as {guest_account()}, who may not enter {closed}: give --work a folder every "
                  "account may enter (such as /tmp)", file=sys.stderr)
            return 2
        root = os.path.join(work, "root")
        os.makedirs(root)
        os.chmod(root, 0o777)
        source = os.path.join(work, "source.bin")
        make_file(source, size)
        shutil.copyfile(source, os.path.join(root, "big.bin"))
        os.chmod(os.path.join(root, "big.bin"), 0o644)
        target = os.path.join(work, "fetched.bin")
        results = {"ours": [], "plain": []}
        for _ in range(args.runs):
            for kind in ("ours", "plain"):
                port = free_port()
                group = CpuGroup(kind)
                if kind == "ours":
                    process, start = start_ours(args.tool, root, port, group)
                else:
                    process, start = start_plain(work, root, port, group)
                try:
                    results[kind].append((start,) + measure(port, root, source, target, group, size))
                finally:
                    (stop_ours if kind == "ours" else stop_plain)(process)
                    group.close()
        report = Report(f"smbd {package_version('samba')}",
                        ["plain smbd on a hand-written configuration of the same share on 127.0.0.1,",
                         f"guests as {guest_account()}; smbclient is the client of both",
                         f"processor time: {cpu_accounting()}; {args.runs} runs, taking turns",
                         f"servers and clients on cpus {cpu_list()} (as started, e.g. under taskset); "
                         f"load average {load_average()}"])
        # The same engine on both sides: within a tenth of it.
        moved = "1 GiB" if size == GIB else f"{args.size_mib} MiB"
        rows = (("start (s)", 0, None, False), (f"{moved} get (MiB/s)", 1, 0.9, True),
                (f"{moved} get (processor s/GiB)", 2, 1.1, False), (f"{moved} put (MiB/s)", 3, 0.9, True),
                (f"{moved} put (processor s/GiB)", 4, 1.1, False))
        for name, index, goal, higher in rows:
            report.add(name, [r[index] for r in results["ours"]], [r[index] for r in results["plain"]], goal, higher)
        status = report.finish()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
